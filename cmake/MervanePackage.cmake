# The Debian package of everything `cmake --install` puts into the prefix, built by CPack
# (scripts/package.sh): mervane_<version>_amd64.deb. Its dependencies are the Debian packages
# of the shared libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mervane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Mervane)
set(CPACK_PACKAGE_CONTACT "Mervane <dev@mervane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Orvi control library, its Qt widget and the programs of a plant's data interface")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The Orvi control library with its headers and CMake package, the Qt widget and its "
    "Designer plugin, the operator panel orvi-panel, the headless gateway orvi-gateway with its "
    "systemd unit, the plant simulator orvi-sim, orvi-plc, orvi-script and orvi-logview.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME "mervane_${PROJECT_VERSION}_amd64.deb")
include(CPack)
