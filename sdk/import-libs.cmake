# Makes the import libraries of VamorPub.dll: cmake -DNM=... -DDLLTOOL=...
# -DLLVM_DLLTOOL=... -DDEF=<the DLL's .def> -DOBJECTS=<objects referencing
# every export> -DOUT=<directory> -P import-libs.cmake.
# Every export of the .def must appear in the objects with exactly one
# stdcall decoration _Name@N; the decorated .def then goes through dlltool
# --kill-at, which keeps _Name@N as the symbol and imports the name Name.
# libVamorPub.dll.a comes from the GNU dlltool (MinGW's own format);
# VamorPub.lib from the LLVM one, whose short import members are the format
# Microsoft's lib.exe writes: objects of the GNU format carry no safe-SEH
# mark, and the Microsoft linker refuses them with /SAFESEH.
execute_process(COMMAND ${NM} --undefined-only ${OBJECTS} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECTS}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/def-exports.cmake)
vamor_def_exports(${DEF} names)
set(decorated "LIBRARY \"VamorPub.dll\"\nEXPORTS\n")
foreach(name IN LISTS names)
  # _Name@N, or __imp__Name@N where the code calls through the import.
  string(REGEX MATCHALL "[ \n](__imp_)?_${name}@[0-9]+" found "${symbols}")
  list(TRANSFORM found REPLACE "^[ \n](__imp_)?_" "")
  list(REMOVE_DUPLICATES found)
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "export ${name}: expected one stdcall reference _${name}@N, found '${found}'")
  endif()
  string(APPEND decorated "    ${found}\n")
endforeach()
file(WRITE ${OUT}/VamorPub-decorated.def "${decorated}")
# Relative names and a fixed prefix keep the build's paths out of the
# libraries' member names.
file(REMOVE ${OUT}/libVamorPub.dll.a ${OUT}/VamorPub.lib)
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def VamorPub-decorated.def --dllname VamorPub.dll
                        --output-lib libVamorPub.dll.a --temp-prefix VamorPub
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed making libVamorPub.dll.a")
endif()
execute_process(COMMAND ${LLVM_DLLTOOL} -m i386 -k -d VamorPub-decorated.def -D VamorPub.dll -l VamorPub.lib
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LLVM_DLLTOOL} failed making VamorPub.lib")
endif()
