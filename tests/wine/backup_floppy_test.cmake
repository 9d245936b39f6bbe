# Drive A: is a 1.44 MB disk while the floppy test runs: a 1440 KB tmpfs where
# the machine allows mounting one, else a plain directory (the test says
# which). The test points A: at it itself and gives A: back when it ends.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/drawn_frames.cmake)
vamor_drawn_frames(${name})
set(BACKUP_FLOPPY ${CMAKE_BINARY_DIR}/backup-floppy)
set(FLOPPY_DRIVE ${PROJECT_SOURCE_DIR}/scripts/floppy-drive)
add_test(NAME wine.backup_floppy_mount COMMAND ${FLOPPY_DRIVE} mount ${BACKUP_FLOPPY})
add_test(NAME wine.backup_floppy_unmount COMMAND sh -c
  "'${FLOPPY_DRIVE}' unmap '${BACKUP_FLOPPY}'; '${FLOPPY_DRIVE}' unmount '${BACKUP_FLOPPY}'")
set_tests_properties(wine.backup_floppy_mount PROPERTIES FIXTURES_SETUP backup_floppy RUN_SERIAL TRUE)
set_tests_properties(wine.backup_floppy_unmount PROPERTIES FIXTURES_CLEANUP backup_floppy RUN_SERIAL TRUE)
set_tests_properties(wine.${name} PROPERTIES
  FIXTURES_REQUIRED "wine;frames.${name};backup_floppy" TIMEOUT 600)
set_property(TEST wine.${name} APPEND PROPERTY ENVIRONMENT "VAMOR_FLOPPY=${BACKUP_FLOPPY}")
