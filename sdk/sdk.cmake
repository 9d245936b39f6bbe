# The SDK for Windows host programs (Windows side only): the target `sdk`
# makes VamorPub-sdk-<version>.zip in the build directory with
#   bin/VamorPub.dll
#   bin/vamor.exe                 the command-line tool (32-bit), stripped
#   include/VamorPub.h            the eight prototypes, codes and sizes
#   lib/VamorPub.def              the DLL's export definitions
#   lib/libVamorPub.dll.a         import library for MinGW
#   lib/VamorPub.lib              import library for the Microsoft linker
#   sample/host.c, README.txt
# The import libraries are made by dlltool from the .def (GNU for MinGW, LLVM
# for the Microsoft linker: see import-libs.cmake). The DLL exports
# undecorated stdcall names, so the libraries are built from a decorated copy
# (Name@N, N the bytes of arguments) and --kill-at: a caller's _Name@N then
# binds to the DLL's Name. N is what the compiler makes of VamorPub.h.
if(NOT VAMOR_WIN32)
  return()
endif()

set(VAMOR_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VAMOR_SDK_NAME VamorPub-sdk-${PROJECT_VERSION})
set(VAMOR_SDK_BUILD ${CMAKE_BINARY_DIR}/sdk)
set(VAMOR_SDK_STAGE ${VAMOR_SDK_BUILD}/${VAMOR_SDK_NAME})
set(VAMOR_SDK_ZIP ${CMAKE_BINARY_DIR}/${VAMOR_SDK_NAME}.zip)

# The DLL's .def, wherever its target keeps it.
get_target_property(_sdk_sources VamorPub SOURCES)
get_target_property(_sdk_source_dir VamorPub SOURCE_DIR)
unset(VAMOR_DLL_DEF)
foreach(_src IN LISTS _sdk_sources)
  if(_src MATCHES "\\.def$")
    if(NOT IS_ABSOLUTE "${_src}")
      set(_src ${_sdk_source_dir}/${_src})
    endif()
    set(VAMOR_DLL_DEF ${_src})
  endif()
endforeach()
if(NOT VAMOR_DLL_DEF)
  message(FATAL_ERROR "sdk: the target VamorPub has no .def among its sources")
endif()

find_program(VAMOR_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
find_program(VAMOR_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
find_program(VAMOR_NM NAMES ${CMAKE_NM} i686-w64-mingw32-nm REQUIRED)

# One reference to every export of the .def, compiled against VamorPub.h:
# its undefined symbols are the decorated names.
include(${VAMOR_SDK_DIR}/def-exports.cmake)
vamor_def_exports(${VAMOR_DLL_DEF} VAMOR_DLL_EXPORTS)
set(_probe "/* Generated from ${VAMOR_DLL_DEF}. */\n#include \"VamorPub.h\"\n\nconst void *const vamorpub_exports[] = {\n")
foreach(_name IN LISTS VAMOR_DLL_EXPORTS)
  string(APPEND _probe "    (const void *)&${_name},\n")
endforeach()
string(APPEND _probe "};\n")
file(CONFIGURE OUTPUT ${VAMOR_SDK_BUILD}/export_probe.c CONTENT "${_probe}")
add_library(vamorpub_sdk_probe OBJECT ${VAMOR_SDK_BUILD}/export_probe.c)
target_include_directories(vamorpub_sdk_probe PRIVATE ${VAMOR_SDK_DIR})
target_compile_options(vamorpub_sdk_probe PRIVATE -Wall -Wextra -Werror -Werror=implicit-function-declaration)

set(VAMOR_SDK_LIBS ${VAMOR_SDK_BUILD}/libVamorPub.dll.a ${VAMOR_SDK_BUILD}/VamorPub.lib)
add_custom_command(OUTPUT ${VAMOR_SDK_LIBS} ${VAMOR_SDK_BUILD}/VamorPub-decorated.def
  COMMAND ${CMAKE_COMMAND} -DNM=${VAMOR_NM} -DDLLTOOL=${VAMOR_DLLTOOL} -DLLVM_DLLTOOL=${VAMOR_LLVM_DLLTOOL}
          -DDEF=${VAMOR_DLL_DEF}
          "-DOBJECTS=$<TARGET_OBJECTS:vamorpub_sdk_probe>" -DOUT=${VAMOR_SDK_BUILD}
          -P ${VAMOR_SDK_DIR}/import-libs.cmake
  DEPENDS vamorpub_sdk_probe $<TARGET_OBJECTS:vamorpub_sdk_probe> ${VAMOR_DLL_DEF} ${VAMOR_SDK_DIR}/import-libs.cmake
          ${VAMOR_SDK_DIR}/def-exports.cmake
  COMMAND_EXPAND_LISTS
  COMMENT "Making the import libraries of VamorPub.dll")

configure_file(${VAMOR_SDK_DIR}/README.txt.in ${VAMOR_SDK_BUILD}/README.txt @ONLY)
set(VAMOR_SDK_FILES ${VAMOR_SDK_DIR}/VamorPub.h ${VAMOR_SDK_DIR}/sample/host.c ${VAMOR_SDK_BUILD}/README.txt)
add_custom_command(OUTPUT ${VAMOR_SDK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VAMOR_SDK_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VAMOR_SDK_STAGE}/bin ${VAMOR_SDK_STAGE}/include
          ${VAMOR_SDK_STAGE}/lib ${VAMOR_SDK_STAGE}/sample
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:VamorPub> ${VAMOR_SDK_STAGE}/bin/VamorPub.dll
  COMMAND ${CMAKE_STRIP} -o ${VAMOR_SDK_STAGE}/bin/vamor.exe $<TARGET_FILE:vamor>
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMOR_SDK_DIR}/VamorPub.h ${VAMOR_SDK_STAGE}/include/
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMOR_DLL_DEF} ${VAMOR_SDK_STAGE}/lib/VamorPub.def
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMOR_SDK_LIBS} ${VAMOR_SDK_STAGE}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMOR_SDK_DIR}/sample/host.c ${VAMOR_SDK_STAGE}/sample/
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMOR_SDK_BUILD}/README.txt ${VAMOR_SDK_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VAMOR_SDK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VAMOR_SDK_ZIP} --format=zip ${VAMOR_SDK_NAME}
  WORKING_DIRECTORY ${VAMOR_SDK_BUILD}
  DEPENDS VamorPub vamor ${VAMOR_SDK_LIBS} ${VAMOR_SDK_FILES} ${VAMOR_DLL_DEF}
  COMMENT "Packing ${VAMOR_SDK_NAME}.zip")
add_custom_target(sdk ALL DEPENDS ${VAMOR_SDK_ZIP})
