# `make package`: a Debian package of what `cmake --install` installs, laid
# out by the Debian policy under /usr. Its library dependencies are read
# from the binaries (dpkg-shlibdeps), so they follow whatever the build
# linked. tests/package/check_deb.sh builds it and checks it.

# The changelog and copyright every Debian package carries; a native
# package's changelog is changelog.gz, compressed without a time stamp so
# that the package is the same from build to build.
set(VQ_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/resources/debian)
set(VQ_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.gz)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${VQ_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${VQ_DEBIAN_DIR}/changelog ${CMAKE_BINARY_DIR}/debian/changelog
    COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${VQ_DEBIAN_DIR}/changelog
    COMMENT "Compressing the package changelog")
add_custom_target(vq_changelog ALL DEPENDS ${VQ_CHANGELOG_GZ})
install(FILES ${VQ_CHANGELOG_GZ} ${VQ_DEBIAN_DIR}/copyright ${VQ_DEBIAN_DIR}/README.Debian
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velquist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velquist developers")
set(CPACK_PACKAGE_CONTACT "Velquist developers <velquist@packages.velquist.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OBD-II vehicle diagnostics scanner")
# The long description as the Debian control file shows it, one line each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Velquist reads what a car's emission-related control units report through"
    "an ELM327-type adapter (USB, Bluetooth or Wi-Fi) or a Raspberry Pi CAN"
    "bridge: the VIN, live engine values per control unit as a table and a"
    "graph, the check engine light, emission monitor readiness and trouble"
    "codes. It clears emission-related trouble codes and records live values"
    "to CSV files. A simulated car is included for practice without an adapter.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
