# Runs the death tests of every program in PROGRAMS with TMPDIR set to a fresh folder below SCRATCH and
# fails when a program fails or leaves anything in that folder.
if(NOT PROGRAMS OR NOT SCRATCH)
  message(FATAL_ERROR "PROGRAMS and SCRATCH are required")
endif()

string(RANDOM LENGTH 12 suffix)
set(folder "${SCRATCH}/${suffix}")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")

set(failures "")
foreach(program IN LISTS PROGRAMS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${folder}" "${program}" "--gtest_filter=*DeathTest.*"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(APPEND failures "${program} failed (${result}):\n${output}\n")
  endif()
  file(GLOB leftovers LIST_DIRECTORIES true "${folder}/*")
  if(leftovers)
    string(APPEND failures "${program} left behind: ${leftovers}\n")
    file(REMOVE_RECURSE ${leftovers})
  endif()
endforeach()
file(REMOVE_RECURSE "${folder}")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
