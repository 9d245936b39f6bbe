# vamor_drawn_frames(NAME): Wine draws the window frames of NAME.exe itself
# (captions, icons, close boxes), so that its screenshots show them under an
# X server without a window manager. Only that program is affected.
function(vamor_drawn_frames name)
  add_test(NAME wine.frames.${name}
    COMMAND ${WINE_RUN} reg add "HKCU\\Software\\Wine\\AppDefaults\\${name}.exe\\X11 Driver"
            /v Decorated /d N /f)
  set_tests_properties(wine.frames.${name} PROPERTIES
    FIXTURES_REQUIRED wine FIXTURES_SETUP frames.${name} RUN_SERIAL TRUE)
  set_tests_properties(wine.${name} PROPERTIES FIXTURES_REQUIRED "wine;frames.${name}" TIMEOUT 300)
endfunction()
