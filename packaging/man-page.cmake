# Turns the scdoc source of a man page into roff: cmake -DSCDOC=... -DINPUT=...
# -DOUTPUT=... -P man-page.cmake. Option names must never be split across
# lines: the .TH macro turns hyphenation back on, so a .nh follows it, and
# ".cflags 0 -" stops groff from breaking lines after a hyphen.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_VARIABLE page
  ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc ${INPUT}: ${errors}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n.cflags 0 -\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
