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

# krv_add_test(NAME <target> SOURCES ... DEPS ... [LABELS ...])
# Each GoogleTest case becomes its own CTest test so that ctest -j runs them in parallel.
function(krv_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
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
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
  # The labels are given once the tests are discovered: gtest_discover_tests would take the second of several
  # labels for the name of a property of its own.
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_labels.cmake")
  file(WRITE "${label_file}"
    "if(${ARG_NAME}_TESTS)\n"
    "  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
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
