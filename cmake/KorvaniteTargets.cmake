# Shared settings for every target that is our own code.

# Precompiled headers: the JSON library and the standard headers that nearly every file of ours reads,
# and the test framework in the test programs, are compiled once per build and shared by all libraries
# and all test programs. Only with GCC: clang takes a precompiled header only with the very macros it
# was made with, and the programs differ in theirs. GCC takes one only if it was made with the same
# -fPIC and -pthread, so every target that shares it is compiled with both.
set(KRV_PRECOMPILED_HEADERS
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <utility> <variant> <vector> <nlohmann/json.hpp>)
set(KRV_TEST_PRECOMPILED_HEADERS ${KRV_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# krv_precompiled_headers(<target> LIBRARY|TEST): the first target of a kind makes the header, the
# others use it.
function(krv_precompiled_headers target kind)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  target_compile_options(${target} PRIVATE -fPIC -pthread)
  get_property(maker GLOBAL PROPERTY KRV_PRECOMPILED_HEADERS_${kind})
  if(maker)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  elseif(kind STREQUAL "TEST")
    target_precompile_headers(${target} PRIVATE ${KRV_TEST_PRECOMPILED_HEADERS})
    set_property(GLOBAL PROPERTY KRV_PRECOMPILED_HEADERS_${kind} ${target})
  else()
    target_precompile_headers(${target} PRIVATE ${KRV_PRECOMPILED_HEADERS})
    set_property(GLOBAL PROPERTY KRV_PRECOMPILED_HEADERS_${kind} ${target})
  endif()
endfunction()

function(krv_project_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
  krv_precompiled_headers(${ARG_NAME} LIBRARY)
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
  krv_precompiled_headers(${ARG_NAME} TEST)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
