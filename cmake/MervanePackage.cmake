# The Debian packages, one per install component (cmake/MervaneInstall.cmake), built by CPack
# (scripts/package.sh): <package>_<version>_amd64.deb for
#   mervane0         the control library and its settings file
#   mervane-dev      its development files
#   mervane-gateway  orvi-gateway, its unit and the service's configuration
#   mervane-panel    orvi-panel, orvi-logview and the Designer plugin
#   mervane-tools    orvi-plc, orvi-sim, orvi-script
# Each package's dependencies are the Debian packages of the shared libraries its own files link,
# as dpkg-shlibdeps finds them, and the control library's package where they link it. The
# binaries are stripped; their debug symbols are not packaged.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MERVANE_COMPONENTS})
set(CPACK_PACKAGE_NAME mervane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Mervane)
set(CPACK_PACKAGE_CONTACT "Mervane <dev@mervane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The configuration lies outside the prefix (/etc/mervane): every file goes through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the control library, which no installed package holds yet, in the build;
# the dependency on its package comes from the component's own dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A component's package: its name, section, summary and description (the lines after the
# first), and the components it depends on.
function(mervane_package component section summary description)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${MERVANE_PACKAGE_${component}} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DEPENDS ${ARGN} PARENT_SCOPE)
endfunction()

# The conffiles of a component: every file it installs in the configuration folder.
function(mervane_conffiles component)
  list(TRANSFORM ARGN PREPEND ${MERVANE_CONFIG_DIR}/ OUTPUT_VARIABLE files)
  string(REPLACE ";" "\n" lines "${files}")
  string(TOLOWER ${component} name)
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/${name}/conffiles "${lines}\n")
endfunction()

mervane_package(Library libs "Orvi control library"
  "The Orvi control bridges a plant's communication server and a machine's PLC,
one control per machine. This is its shared library, Mervane.so, with its
settings file /etc/mervane/Mervane.ini (the file beside the library links to
it).")
mervane_package(Development libdevel "Orvi control library: development files"
  "Headers, the CMake package (find_package(Mervane)) and the pkg-config file of
the Orvi control library, and the static libraries of its Qt widget." Library)
mervane_package(Gateway net "Orvi controls of a plant without a screen: orvi-gateway"
  "orvi-gateway runs one Orvi control per machine of a plant file, on the
plant's MQTT server and Modbus PLCs or on the built-in simulation, as a
systemd service (orvi-gateway.service). Its plant file, tag table and texts
are in /etc/mervane; the shipped plant runs the built-in simulation." Library)
mervane_package(Panel misc "Operator panel of Orvi controls: orvi-panel"
  "orvi-panel shows one Orvi control per machine of a plant on a Qt screen;
orvi-logview follows a control's log file; a Qt Designer plugin offers the
control's widget." Library)
mervane_package(Tools misc "Commissioning tools of Orvi plants: orvi-plc, orvi-sim"
  "orvi-plc reads and writes a plant's PLC variables by name and writes tag
tables; orvi-sim simulates a plant's PLCs and upstream system on the real
protocols; orvi-script runs scenarios against the control." Library)

# The library's shlibs (only the library has a shared object with a soname), so that packages
# built against it depend on it, and the trigger that has dpkg run ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
mervane_conffiles(Library Mervane.ini)
mervane_conffiles(Gateway plant.json tags.csv texts.tsv)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/library/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/library/triggers)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/gateway/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/gateway/postinst
    ${PROJECT_SOURCE_DIR}/packaging/gateway/prerm
    ${PROJECT_SOURCE_DIR}/packaging/gateway/postrm)
include(CPack)
