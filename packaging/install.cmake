# Install rules (GNUInstallDirs) and the Debian package of the native side:
# bin/vamor, libvamorpub.so.1 with its header, pkg-config file and CMake
# package, the man page vamor(1), bash completion, copyright and changelog.
# The version is the project's own (project() in the top-level CMakeLists).
if(VAMOR_WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VAMOR_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VAMOR_PACKAGE_NAME vamor)
set(VAMOR_DOC_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VAMOR_PACKAGE_NAME})
set(VAMOR_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vamorpub)

# ---- the tool ---------------------------------------------------------------
install(TARGETS vamor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- the shared library -----------------------------------------------------
set_target_properties(vamorpub PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS vamorpub EXPORT vamorpubTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vamorpub.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT vamorpubTargets NAMESPACE vamorpub:: FILE vamorpubTargets.cmake
  DESTINATION ${VAMOR_CMAKE_DESTINATION})
configure_package_config_file(${VAMOR_PACKAGING_DIR}/vamorpubConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/vamorpubConfig.cmake
  INSTALL_DESTINATION ${VAMOR_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/vamorpubConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vamorpubConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/vamorpubConfigVersion.cmake
  DESTINATION ${VAMOR_CMAKE_DESTINATION})

# The .pc file finds the prefix from its own place, so that an installation
# under any --prefix works without editing it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VAMOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VAMOR_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  set(VAMOR_PC_PREFIX "\${pcfiledir}/${VAMOR_PC_UP}")
endif()
configure_file(${VAMOR_PACKAGING_DIR}/vamorpub.pc.in ${CMAKE_BINARY_DIR}/packaging/vamorpub.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vamorpub.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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
add_custom_target(vamor_docs ALL DEPENDS ${VAMOR_MAN_PAGE} ${VAMOR_MAN_PAGE}.gz ${VAMOR_CHANGELOG_GZ})

install(FILES ${VAMOR_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VAMOR_PACKAGING_DIR}/vamor.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vamor)
install(FILES ${VAMOR_PACKAGING_DIR}/debian/copyright ${VAMOR_CHANGELOG_GZ}
  DESTINATION ${VAMOR_DOC_DESTINATION})

# ---- Debian package (make package, or cpack in the build directory) ----------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VAMOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VamorPub maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 41882369 maintainers <maintainers@users.noreply.c-seed-41882369.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backup archives of the VamorPub ledger library")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "vamor makes, lists, verifies, restores and salvages the multi-volume backup\n"
  "archives of the VamorPub library of a desktop accounting package, scrambles\n"
  "short texts as the library does, and converts backup sets made by the\n"
  "ledger's DOS edition.\n"
  "\n"
  "The package also holds libvamorpub.so.1, a shared library with the\n"
  "library's five functions that show no dialog, its C header, a pkg-config\n"
  "file and a CMake package.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VAMOR_PACKAGING_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
include(CPack)
