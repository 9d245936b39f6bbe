# Turns the scdoc source of a man page into roff: cmake -DSCDOC=... -DINPUT=...
# -DOUTPUT=... -P man-page.cmake. Option names must never be split across
# lines: the .TH macro turns hyphenation back on, so a .nh follows it, and
# ".cflags 0 -" stops groff from breaking lines after a hyphen.
# The page's date is that of the release (the newest entry of -DCHANGELOG,
# a Debian changelog), not the day of the build, so that the same sources
# give the same page; SOURCE_DATE_EPOCH set by the caller wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CHANGELOG)
  file(STRINGS ${CHANGELOG} trailer REGEX "^ -- .*  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" released "${trailer}")
  execute_process(COMMAND date -u -d "${released}" +%s OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${CHANGELOG}: no release date in '${trailer}'")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_VARIABLE page
  ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc ${INPUT}: ${errors}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n.cflags 0 -\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
