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

# krv_precompiled_headers(<target> LIBRARY|TEST): the target uses the precompiled header of its kind,
# which a small target of its own makes, so that using it waits for nothing else.
function(krv_precompiled_headers target kind)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  string(TOLOWER "krv_${kind}_precompiled_headers" maker)
  if(NOT TARGET ${maker})
    set(source "${PROJECT_BINARY_DIR}/PrecompiledHeaders.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Only makes the precompiled headers.\n")
    add_library(${maker} OBJECT "${source}")
    krv_project_settings(${maker})
    target_compile_options(${maker} PRIVATE -fPIC -pthread)
    if(kind STREQUAL "TEST")
      target_link_libraries(${maker} PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
      target_precompile_headers(${maker} PRIVATE ${KRV_TEST_PRECOMPILED_HEADERS})
    else()
      target_link_libraries(${maker} PRIVATE nlohmann_json::nlohmann_json)
      target_precompile_headers(${maker} PRIVATE ${KRV_PRECOMPILED_HEADERS})
    endif()
  endif()
  target_compile_options(${target} PRIVATE -fPIC -pthread)
  target_precompile_headers(${target} REUSE_FROM ${maker})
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
