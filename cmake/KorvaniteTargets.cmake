# Shared settings for every target that is our own code.

function(krv_project_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a combined unit every source is an included file, and GCC then takes a coroutine frame that holds
    # a type of the source's anonymous namespace for one declared in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_definitions(${target} PRIVATE KRV_APP_IDENTIFIER="${KRV_APP_IDENTIFIER}")
endfunction()

# krv_add_library(NAME <target> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(krv_add_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder whose code has not arrived yet: headers and dependencies only.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  krv_project_settings(${ARG_NAME})
endfunction()

# krv_dbus_address_value(<variable> <text>)
# Sets <variable> to text as a value in a D-Bus address: every byte outside the plain ones as %XX.
function(krv_dbus_address_value variable text)
  set(value "")
  string(LENGTH "${text}" length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
      string(SUBSTRING "${text}" ${index} 1 byte)
      if(byte MATCHES "^[-0-9A-Za-z_/.*]$")
        string(APPEND value "${byte}")
      else()
        string(HEX "${byte}" hex)
        string(APPEND value "%${hex}")
      endif()
    endforeach()
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# krv_keep_tests_off_the_callers_session_bus()
# Has ctest, before it lists or runs any test of the build, name a session bus that nothing serves in
# place of the caller's: a socket in a folder that nobody makes (cmake/TestSessionBus.cmake.in).
function(krv_keep_tests_off_the_callers_session_bus)
  krv_dbus_address_value(path "${PROJECT_BINARY_DIR}/no-session-bus/bus")
  set(KRV_TESTS_SESSION_BUS "unix:path=${path}")
  set(script "${PROJECT_BINARY_DIR}/TestSessionBus.cmake")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/TestSessionBus.cmake.in" "${script}" @ONLY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# krv_label_discovered_tests(<list> <labels> [<environment>])
# Gives the tests that gtest_discover_tests puts in the variable <list> their labels, and the variables of
# <environment> when given, once they are discovered: gtest_discover_tests itself would take the second of
# several labels or variables for the name of a property of its own.
function(krv_label_discovered_tests list labels)
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${list}_labels.cmake")
  set(environment "")
  if(ARGC GREATER 2)
    set(environment " ENVIRONMENT \"${ARGV2}\"")
  endif()
  file(WRITE "${label_file}"
    "if(${list})\n"
    "  set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\"${environment})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# krv_add_test(NAME <target> SOURCES ... DEPS ... [LABELS ...] [APART <filter> APART_LABELS ...]
#              [FONT_PICTURES <filter>])
# Each GoogleTest case becomes its own CTest test so that ctest -j runs them in parallel. The cases that
# the GoogleTest filter APART matches carry APART_LABELS instead of LABELS, so that they run or stay out
# by a label of their own. The cases that FONT_PICTURES matches read pictures of text: they run a second
# time with the machine's fonts less Noto Sans (Tests/Support/FontsWithoutNotoSans.conf), named with the
# prefix "DejaVuSans." and with the label font-dejavu added to LABELS; their pictures go to
# build/Testing/screenshots/DejaVuSans (Tests/Support/Screenshots.h).
function(krv_add_test)
  cmake_parse_arguments(ARG "" "NAME;APART;FONT_PICTURES" "SOURCES;DEPS;LABELS;APART_LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_property(GLOBAL APPEND PROPERTY KRV_TEST_PROGRAMS ${ARG_NAME})
  krv_project_settings(${ARG_NAME})
  target_compile_definitions(${ARG_NAME} PRIVATE
    KRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KRV_BUILD_DIR="${PROJECT_BINARY_DIR}"
    KRV_APP_DIR="${KRV_APP_DIR}"
    KRV_BIN_DIR="${KRV_BIN_DIR}")
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  if(ARG_APART AND NOT ARG_APART_LABELS)
    message(FATAL_ERROR "krv_add_test(${ARG_NAME}): APART needs APART_LABELS")
  endif()
  if(ARG_APART)
    gtest_discover_tests(${ARG_NAME}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "-${ARG_APART}"
      TEST_LIST ${ARG_NAME}_TESTS
      PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${ARG_NAME}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_APART}"
      TEST_LIST ${ARG_NAME}_APART_TESTS
      PROPERTIES TIMEOUT 300)
    krv_label_discovered_tests(${ARG_NAME}_APART_TESTS "${ARG_APART_LABELS}")
  else()
    gtest_discover_tests(${ARG_NAME}
      DISCOVERY_MODE PRE_TEST
      TEST_LIST ${ARG_NAME}_TESTS
      PROPERTIES TIMEOUT 300)
  endif()
  krv_label_discovered_tests(${ARG_NAME}_TESTS "${labels}")
  if(ARG_FONT_PICTURES)
    gtest_discover_tests(${ARG_NAME}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_FONT_PICTURES}"
      TEST_PREFIX "DejaVuSans."
      TEST_LIST ${ARG_NAME}_FONT_TESTS
      PROPERTIES TIMEOUT 300)
    krv_label_discovered_tests(${ARG_NAME}_FONT_TESTS "${labels};font-dejavu"
      "FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/Tests/Support/FontsWithoutNotoSans.conf;KRV_SCREENSHOTS=${PROJECT_BINARY_DIR}/Testing/screenshots/DejaVuSans")
  endif()
endfunction()

# krv_use_headers(<target> <dep>...)
# Compiles <target> and its users against the headers of each dep (include folders, definitions and
# options, with those of everything the dep links) without linking the dep. The window module's code
# uses it for the code it shares with the program: the program holds that code once, and the module's
# references to it are bound to the program's symbols when the module is loaded.
function(krv_use_headers target)
  foreach(dep IN LISTS ARGN)
    target_include_directories(${target} PUBLIC "$<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>")
    target_compile_definitions(${target} PUBLIC "$<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>")
    target_compile_options(${target} PUBLIC "$<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_OPTIONS>")
    add_dependencies(${target} ${dep})
  endforeach()
endfunction()
