# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS,
# with CPACK_PACKAGE_FILES). CPack gives every package with a shared library
# under /usr/lib a postinst and a postrm that do nothing but run ldconfig. A
# package that activates the ldconfig trigger has the linker's cache
# refreshed by dpkg, once at the end of the run, so in such a package those
# two scripts are taken out and the package is built again from the same
# files and control data. A maintainer script that does anything else stays,
# and so does every script of a package without the trigger.
find_program(VAMOR_DPKG_DEB dpkg-deb REQUIRED)

# True when every line of the script is one of those CPack writes around
# its ldconfig call.
function(ldconfig_only script out)
  file(STRINGS ${script} lines)
  set(only TRUE)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES [[^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[	 ]*ldconfig|fi|[	 ]*)$]])
      set(only FALSE)
    endif()
  endforeach()
  set(${out} ${only} PARENT_SCOPE)
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${VAMOR_DPKG_DEB} --raw-extract ${deb} ${tree} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${deb}: ${err}")
  endif()
  set(trigger FALSE)
  if(EXISTS ${tree}/DEBIAN/triggers)
    file(STRINGS ${tree}/DEBIAN/triggers activations REGEX "^activate-noawait[ \t]+ldconfig[ \t]*$")
    if(activations)
      set(trigger TRUE)
    endif()
  endif()
  set(dropped)
  if(trigger)
    foreach(script postinst postrm)
      if(EXISTS ${tree}/DEBIAN/${script})
        ldconfig_only(${tree}/DEBIAN/${script} only)
        if(only)
          file(REMOVE ${tree}/DEBIAN/${script})
          list(APPEND dropped ${script})
        endif()
      endif()
    endforeach()
  endif()
  if(dropped)
    execute_process(COMMAND ${VAMOR_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${deb}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${deb}: ${out}${err}")
    endif()
    string(REPLACE ";" " and " dropped "${dropped}")
    message(STATUS "${deb}: ${dropped} left out (the ldconfig trigger does their work)")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
