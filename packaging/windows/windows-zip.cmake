# vamor-<version>-win<bits>.zip for Windows users (the target windows_zip of
# a Windows build; make windows makes both): vamor.exe stripped, README.txt
# and LICENSE.txt with Windows line ends.
if(NOT VAMOR_WIN32)
  return()
endif()
if(VAMOR_WIN64)
  set(VAMOR_WINDOWS_BITS 64)
else()
  set(VAMOR_WINDOWS_BITS 32)
endif()
set(VAMOR_VERSION ${PROJECT_VERSION})
set(VAMOR_WINDOWS_NAME vamor-${PROJECT_VERSION}-win${VAMOR_WINDOWS_BITS})
set(VAMOR_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/windows-zip/${VAMOR_WINDOWS_NAME})
set(VAMOR_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${VAMOR_WINDOWS_NAME}.zip)

# Windows line ends for the two texts.
function(vamor_crlf in out)
  file(READ ${in} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_BINARY_DIR}/windows-zip/README.lf @ONLY)
vamor_crlf(${CMAKE_BINARY_DIR}/windows-zip/README.lf ${CMAKE_BINARY_DIR}/windows-zip/README.txt)
vamor_crlf(${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/windows-zip/LICENSE.txt)

add_custom_command(OUTPUT ${VAMOR_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VAMOR_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VAMOR_WINDOWS_STAGE}
  COMMAND ${CMAKE_STRIP} -o ${VAMOR_WINDOWS_STAGE}/vamor.exe $<TARGET_FILE:vamor>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/windows-zip/README.txt ${CMAKE_BINARY_DIR}/windows-zip/LICENSE.txt
          ${VAMOR_WINDOWS_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VAMOR_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VAMOR_WINDOWS_ZIP} --format=zip ${VAMOR_WINDOWS_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/windows-zip
  DEPENDS vamor ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  COMMENT "Packing ${VAMOR_WINDOWS_NAME}.zip")
add_custom_target(windows_zip DEPENDS ${VAMOR_WINDOWS_ZIP})
