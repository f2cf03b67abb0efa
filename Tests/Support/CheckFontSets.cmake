# The two font sets of the tests that read pictures of text: the fonts the tests are given, whose
# sans-serif face must be Noto Sans, and those of WITHOUT_NOTO_SANS (FontsWithoutNotoSans.conf), whose face
# must be DejaVu Sans. With other faces those tests run twice with one face and never with the other. On a
# build machine (the environment variable CI set to anything) scripts/setup has installed both, so that
# fails; elsewhere the check says why and is skipped.
if(NOT WITHOUT_NOTO_SANS)
  message(FATAL_ERROR "WITHOUT_NOTO_SANS is required")
endif()

# The family that fontconfig draws sans-serif text with, with this process's environment.
function(sans_serif_face variable)
  execute_process(
    COMMAND fc-match --format=%{family[0]} sans-serif
    RESULT_VARIABLE result
    OUTPUT_VARIABLE family
    ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR family STREQUAL "")
    string(STRIP "${error}" error)
    set(family "no face (fc-match: ${result} ${error})")
  endif()
  set(${variable} "${family}" PARENT_SCOPE)
endfunction()

sans_serif_face(given)
set(ENV{FONTCONFIG_FILE} "${WITHOUT_NOTO_SANS}")
sans_serif_face(without)

set(problems "")
if(NOT given STREQUAL "Noto Sans")
  string(APPEND problems "the tests draw sans-serif text with ${given}, not Noto Sans "
                         "(scripts/setup installs fonts-noto-core)\n")
endif()
if(NOT without STREQUAL "DejaVu Sans")
  string(APPEND problems "without Noto Sans they draw it with ${without}, not DejaVu Sans "
                         "(scripts/setup installs fonts-dejavu-core with fontconfig)\n")
endif()
if(problems)
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "${problems}CI is set, so this machine is broken")
  endif()
  message("${problems}The tests that read pictures of text do not try both faces here: skipped")
endif()
