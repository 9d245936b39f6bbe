# Drive A: of the Wine prefix is a folder of this build while the conversion
# test runs (the test changes the disks in it); the link goes away afterwards.
set(DOSCONV_FLOPPY ${CMAKE_BINARY_DIR}/dosconv-floppy)
set(DOSCONV_DRIVE_A "\${VAMOR_WINEPREFIX:-${PROJECT_SOURCE_DIR}/build/wineprefix}/dosdevices/a:")
add_test(NAME wine.dosconv_floppy_map COMMAND sh -c
  "mkdir -p '${DOSCONV_FLOPPY}' && ln -sfn '${DOSCONV_FLOPPY}' \"${DOSCONV_DRIVE_A}\"")
add_test(NAME wine.dosconv_floppy_unmap COMMAND sh -c
  "if [ \"$(readlink \"${DOSCONV_DRIVE_A}\")\" = '${DOSCONV_FLOPPY}' ]; then rm -f \"${DOSCONV_DRIVE_A}\"; fi")
set_tests_properties(wine.dosconv_floppy_map PROPERTIES
  FIXTURES_REQUIRED wine FIXTURES_SETUP dosconv_floppy RUN_SERIAL TRUE)
set_tests_properties(wine.dosconv_floppy_unmap PROPERTIES
  FIXTURES_REQUIRED wine FIXTURES_CLEANUP dosconv_floppy RUN_SERIAL TRUE)
set_tests_properties(wine.dosconv_host_test PROPERTIES
  FIXTURES_REQUIRED "wine;dosconv_floppy" TIMEOUT 300)
