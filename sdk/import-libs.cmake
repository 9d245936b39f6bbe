# Makes the import libraries of VamorPub.dll: cmake -DNM=... -DDLLTOOL=...
# -DDEF=<the DLL's .def> -DOBJECTS=<objects referencing every export>
# -DOUT=<directory> -P import-libs.cmake.
# Every export of the .def must appear in the objects with exactly one
# stdcall decoration _Name@N; the decorated .def then goes through dlltool
# --kill-at, which keeps _Name@N as the symbol and imports the name Name.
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
foreach(lib libVamorPub.dll.a VamorPub.lib)
  file(REMOVE ${OUT}/${lib})
  # Relative names and a fixed prefix keep the build's paths out of the
  # libraries' member names.
  execute_process(COMMAND ${DLLTOOL} --kill-at --input-def VamorPub-decorated.def --dllname VamorPub.dll
                          --output-lib ${lib} --temp-prefix VamorPub
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DLLTOOL} failed making ${lib}")
  endif()
endforeach()
