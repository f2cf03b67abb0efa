# A run that finds no test must fail, or a build that registers no test passes. Runs every test preset
# of SOURCE_DIR's CMakePresets.json with CTEST over an empty build folder below SCRATCH, and checks that
# every ctest command line of scripts/test refuses an empty run too.
if(NOT SOURCE_DIR OR NOT CTEST OR NOT SCRATCH)
  message(FATAL_ERROR "SOURCE_DIR, CTEST and SCRATCH are required")
endif()

string(RANDOM LENGTH 12 suffix)
set(folder "${SCRATCH}/${suffix}")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
# The presets name their build folders below the folder the presets file is in.
file(COPY "${SOURCE_DIR}/CMakePresets.json" DESTINATION "${folder}")

set(failures "")
file(READ "${SOURCE_DIR}/CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" testPresets)
if(count EQUAL 0)
  string(APPEND failures "CMakePresets.json has no test preset\n")
else()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${index} name)
    execute_process(
      COMMAND "${CTEST}" --preset "${name}"
      WORKING_DIRECTORY "${folder}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(result EQUAL 0 OR NOT output MATCHES "No tests were found")
      string(APPEND failures "ctest --preset ${name} passed without a test (${result}):\n${output}\n")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE "${folder}")

file(STRINGS "${SOURCE_DIR}/scripts/test" lines)
set(runs 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*#")
    continue()
  endif()
  if(line MATCHES "(^|[ \t(;&|])ctest([ \t]|$)")
    math(EXPR runs "${runs} + 1")
    if(NOT line MATCHES "--no-tests=error")
      string(APPEND failures "scripts/test runs ctest without --no-tests=error: ${line}\n")
    endif()
  endif()
endforeach()
if(runs EQUAL 0)
  string(APPEND failures "scripts/test runs no ctest\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
