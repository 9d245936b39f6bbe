# Install rules (GNUInstallDirs) and the Debian packages of the native side:
# bin/vamor with the man page vamor(1), bash completion and the user's
# documents (package vamor); libvamorpub.so.1 (libvamorpub1); its header,
# pkg-config file and CMake package (libvamorpub-dev). The version is the
# project's own (project() in the top-level CMakeLists).
if(VAMOR_WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VAMOR_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VAMOR_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vamorpub)

# Three install components, one Debian package each:
#   tool         vamor: bin/vamor, the man page, completion, the user's documents
#   library      libvamorpub1: libvamorpub.so.1 and the file it links to
#   development  libvamorpub-dev: the header, the libvamorpub.so link, the
#                pkg-config file and the CMake package
set(VAMOR_COMPONENTS tool library development)

# ---- the tool ---------------------------------------------------------------
install(TARGETS vamor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

# ---- the shared library -----------------------------------------------------
set_target_properties(vamorpub PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS vamorpub EXPORT vamorpubTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vamorpub.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

install(EXPORT vamorpubTargets NAMESPACE vamorpub:: FILE vamorpubTargets.cmake
  DESTINATION ${VAMOR_CMAKE_DESTINATION} COMPONENT development)
configure_package_config_file(${VAMOR_PACKAGING_DIR}/vamorpubConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/vamorpubConfig.cmake
  INSTALL_DESTINATION ${VAMOR_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/vamorpubConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vamorpubConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/vamorpubConfigVersion.cmake
  DESTINATION ${VAMOR_CMAKE_DESTINATION} COMPONENT development)

# The .pc file finds the prefix from its own place, so that an installation
# under any --prefix works without editing it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VAMOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VAMOR_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  set(VAMOR_PC_PREFIX "\${pcfiledir}/${VAMOR_PC_UP}")
endif()
configure_file(${VAMOR_PACKAGING_DIR}/vamorpub.pc.in ${CMAKE_BINARY_DIR}/packaging/vamorpub.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vamorpub.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# ---- man page, completion, documents -------------------------------------------
find_program(VAMOR_SCDOC scdoc REQUIRED)
find_program(VAMOR_GZIP gzip REQUIRED)
set(VAMOR_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/vamor.1)
set(VAMOR_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${VAMOR_MAN_PAGE} ${VAMOR_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${VAMOR_SCDOC} -DINPUT=${VAMOR_PACKAGING_DIR}/vamor.1.scd
          -DOUTPUT=${VAMOR_MAN_PAGE} -DCHANGELOG=${VAMOR_PACKAGING_DIR}/debian/changelog
          -P ${VAMOR_PACKAGING_DIR}/man-page.cmake
  COMMAND ${VAMOR_GZIP} -9nkf ${VAMOR_MAN_PAGE}
  DEPENDS ${VAMOR_PACKAGING_DIR}/vamor.1.scd ${VAMOR_PACKAGING_DIR}/man-page.cmake
          ${VAMOR_PACKAGING_DIR}/debian/changelog
  COMMENT "Building the man page vamor.1")
add_custom_command(OUTPUT ${VAMOR_CHANGELOG_GZ}
  COMMAND ${VAMOR_GZIP} -9nc ${VAMOR_PACKAGING_DIR}/debian/changelog > ${VAMOR_CHANGELOG_GZ}
  DEPENDS ${VAMOR_PACKAGING_DIR}/debian/changelog)

# The documents a user of vamor reads, compressed as Debian ships documents
# (gzip -9n, no name or time stamp inside, so the same text gives the same
# bytes).
set(VAMOR_USER_DOCS VAMOR.md FORMATS.md RELIABILITY.md)
set(VAMOR_USER_DOCS_GZ)
foreach(doc IN LISTS VAMOR_USER_DOCS)
  set(gz ${CMAKE_BINARY_DIR}/packaging/doc/${doc}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/doc
    COMMAND ${VAMOR_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/${doc} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${doc})
  list(APPEND VAMOR_USER_DOCS_GZ ${gz})
endforeach()
add_custom_target(vamor_docs ALL DEPENDS ${VAMOR_MAN_PAGE} ${VAMOR_MAN_PAGE}.gz ${VAMOR_CHANGELOG_GZ}
  ${VAMOR_USER_DOCS_GZ})

install(FILES ${VAMOR_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${VAMOR_PACKAGING_DIR}/vamor.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vamor COMPONENT tool)
install(FILES ${VAMOR_USER_DOCS_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vamor COMPONENT tool)

# ---- Debian packages (make package, or cpack in the build directory) ---------
# Each package has its own /usr/share/doc/PACKAGE with the copyright and the
# changelog; the version has no Debian revision (the packages are made here,
# from these sources), so the changelog is changelog.gz.
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vamor)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvamorpub${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvamorpub-dev)
foreach(component IN LISTS VAMOR_COMPONENTS)
  string(TOUPPER ${component} upper)
  install(FILES ${VAMOR_PACKAGING_DIR}/debian/copyright ${VAMOR_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vamor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VamorPub maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 41882369 maintainers <maintainers@users.noreply.c-seed-41882369.example>")
set(CPACK_COMPONENTS_ALL ${VAMOR_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_TOOL_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE vamor)

string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
  "backup archives of the VamorPub ledger library\n"
  "vamor makes, lists, verifies, restores and salvages the multi-volume backup\n"
  "archives of the VamorPub library of a desktop accounting package, scrambles\n"
  "short texts as the library does, and converts backup sets made by the\n"
  "ledger's DOS edition.\n"
  "\n"
  "The package holds the tool, its man page, bash completion and the\n"
  "documents of the tool and of the formats it reads and writes.")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "VamorPub ledger library (shared library)\n"
  "libvamorpub.so.${PROJECT_VERSION_MAJOR} backs up files and directories into the multi-volume\n"
  "archives of the VamorPub library of a desktop accounting package and\n"
  "restores them, scrambles short texts as the library does, and converts\n"
  "backup sets made by the ledger's DOS edition: the library's five functions\n"
  "that show no dialog, with handlers the host program installs for its\n"
  "messages and progress.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "VamorPub ledger library (development files)\n"
  "The C header vamorpub.h, the libvamorpub.so link, the pkg-config file\n"
  "vamorpub.pc and the CMake package vamorpub (find_package(vamorpub), the\n"
  "target vamorpub::vamorpub) for building programs against\n"
  "libvamorpub.so.${PROJECT_VERSION_MAJOR}.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's package declares what a program linked against it depends
# on: a symbols file (each function with the version that brought it) and a
# shlibs file for tools that read only that; the dynamic linker's cache is
# refreshed by the ldconfig trigger, not by maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${VAMOR_PACKAGING_DIR}/debian/libvamorpub/symbols ${VAMOR_PACKAGING_DIR}/debian/libvamorpub/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${VAMOR_PACKAGING_DIR}/deb-triggers-only.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
include(CPack)
