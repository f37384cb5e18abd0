# What `cmake --install` puts into the prefix, in the install components that become the Debian
# packages (cmake/MervanePackage.cmake):
#   Library      the control library, its settings file (in the system configuration folder,
#                with a symbolic link beside the library) and its shipped texts in share/mervane
#   Development  the public headers, the link to the library, the Qt widget's static libraries,
#                a CMake package (find_package(Mervane): Mervane::Mervane, and Mervane::Qt when
#                built with Qt) and a pkg-config file (mervane.pc)
#   Gateway      orvi-gateway, its systemd unit and its configuration: the service's plant file,
#                tag table and texts, in <sysconfdir>/mervane
#   Panel        orvi-panel, orvi-logview and the Designer plugin, with the panel's shipped plant
#                in share/mervane
#   Tools        orvi-plc, orvi-sim, orvi-script and the example plant on the real transports
# Each component also gets its man pages and its documentation folder share/doc/<package>.
include(CMakePackageConfigHelpers)

set(MERVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mervane)
set(MERVANE_DESIGNER_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/qt6/plugins/designer
    CACHE STRING "Where the Qt Designer plugin is installed, relative to the prefix")
# What an administrator edits: /etc/mervane for the prefix /usr (as Debian has it), else
# etc/mervane in the prefix, which stays relative so that `cmake --install --prefix` moves it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(MERVANE_CONFIG_DIR /${CMAKE_INSTALL_SYSCONFDIR}/mervane)
else()
  set(MERVANE_CONFIG_DIR ${CMAKE_INSTALL_SYSCONFDIR}/mervane)
endif()
# The Debian package of each component; its documentation folder is named after it.
set(MERVANE_PACKAGE_Library mervane0)
set(MERVANE_PACKAGE_Development mervane-dev)
set(MERVANE_PACKAGE_Gateway mervane-gateway)
set(MERVANE_PACKAGE_Panel mervane-panel)
set(MERVANE_PACKAGE_Tools mervane-tools)

install(TARGETS Mervane EXPORT MervaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library
          NAMELINK_COMPONENT Development)

# The public headers: <mervane/Orvi.h> and the headers of src/ it includes, each under
# include/mervane/<subsystem>/ so that their own includes ("base/Variant.h") resolve there.
install(FILES ${PROJECT_SOURCE_DIR}/include/mervane/Orvi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane COMPONENT Development)
foreach(header
    base/Clock.h base/DateTime.h base/Executor.h base/Export.h base/Failure.h base/FileContent.h
    base/ErrorNumbers.h base/Int16.h base/NumberText.h base/ProcedureName.h base/TaskQueue.h
    base/Trap.h base/Variant.h
    ports/LanguagePorts.h ports/LogPorts.h ports/ServerPorts.h ports/SettingsListener.h
    ports/SitePorts.h
    state/ControlData.h state/IndexedTable.h state/ReportOrigin.h
    log/ErrorReport.h settings/Settings.h
    control/LibraryLocation.h control/Orvi.h control/StationNames.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/${folder} COMPONENT Development)
endforeach()

# The settings: the file in the configuration folder (a Debian conffile, so that an upgrade
# keeps the operator's log level and the administrator's edits), and beside the library a
# symbolic link to it, where the control looks. A plain `cmake --install` keeps a file already
# there, as it keeps anything already beside the library.
string(CONFIGURE [[
  set(folder "@MERVANE_CONFIG_DIR@")
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  if(EXISTS "$ENV{DESTDIR}${folder}/Mervane.ini")
    message(STATUS "Kept: $ENV{DESTDIR}${folder}/Mervane.ini")
  else()
    # file(INSTALL) puts DESTDIR before the destination itself.
    file(INSTALL "@PROJECT_SOURCE_DIR@/config/Mervane.ini" DESTINATION "${folder}")
  endif()
  set(beside "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBDIR@/Mervane.ini")
  if(EXISTS "${beside}" OR IS_SYMLINK "${beside}")
    message(STATUS "Kept: ${beside}")
  else()
    message(STATUS "Installing: ${beside} -> ${folder}/Mervane.ini")
    file(CREATE_LINK "${folder}/Mervane.ini" "${beside}" SYMBOLIC)
  endif()
]] settings_install @ONLY)
install(CODE "${settings_install}" COMPONENT Library)
# The control's shipped texts, where the panel and the gateway fall back on them
# (../share/mervane/texts.tsv from the program) when a plant names none.
install(FILES ${PROJECT_SOURCE_DIR}/apps/orvi-panel/texts.tsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervane COMPONENT Library)

# The gateway: the program, its unit, and the service's configuration (the built-in simulation
# of the example machines; its tag table is the one of the example plant on the real
# transports, for when the plant file gets its `plc` section).
install(TARGETS orvi-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Gateway)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvi-gateway.service
        DESTINATION lib/systemd/system COMPONENT Gateway)
install(FILES ${PROJECT_SOURCE_DIR}/config/gateway/plant.json
              ${PROJECT_SOURCE_DIR}/config/plant-example/tags.csv
              ${PROJECT_SOURCE_DIR}/apps/orvi-panel/texts.tsv
        DESTINATION ${MERVANE_CONFIG_DIR} COMPONENT Gateway)

# The tools and the example plant that orvi-sim plays (scripts/run-plant.sh, docs/run-plant.md).
foreach(program orvi-plc orvi-sim orvi-script)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/plant-example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervane COMPONENT Tools)

set(MERVANE_WITH_QT OFF)
if(TARGET MervaneQt)
  set(MERVANE_WITH_QT ON)
  set_target_properties(MervaneQt PROPERTIES EXPORT_NAME Qt)
  set_target_properties(MervaneSim PROPERTIES EXPORT_NAME Sim)
  set_target_properties(MervaneTextDatabase PROPERTIES EXPORT_NAME TextDatabase)
  install(TARGETS MervaneQt MervaneSim MervaneTextDatabase EXPORT MervaneTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  file(GLOB qt_headers ${PROJECT_SOURCE_DIR}/qt/*.h)
  install(FILES ${qt_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/qt
          COMPONENT Development)
  install(FILES ${PROJECT_SOURCE_DIR}/hosting/texts/TextDatabase.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/hosting/texts COMPONENT Development)
  # Designer finds the plugin in a "designer" folder of its plugin path; the plugin finds the
  # control library three folders up, in the library folder of the prefix.
  set_target_properties(OrviDesignerPlugin PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
  install(TARGETS OrviDesignerPlugin LIBRARY DESTINATION ${MERVANE_DESIGNER_PLUGIN_DIR}
          COMPONENT Panel)
  # The panel finds its shipped plant and texts in ../share/mervane from the program.
  install(TARGETS orvi-panel orvi-logview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT Panel)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/orvi-panel/panel.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mervane COMPONENT Panel)
endif()

install(EXPORT MervaneTargets NAMESPACE Mervane:: DESTINATION ${MERVANE_CMAKE_DIR}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MervaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MervaneConfig.cmake INSTALL_DESTINATION ${MERVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MervaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MervaneConfig.cmake
              ${PROJECT_BINARY_DIR}/MervaneConfigVersion.cmake
        DESTINATION ${MERVANE_CMAKE_DIR} COMPONENT Development)

# The pkg-config file finds the prefix from where it lies, so that the installed tree can move.
string(REGEX REPLACE "[^/]+" ".." MERVANE_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(MERVANE_PC_TO_PREFIX "/${MERVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mervane.pc.in ${PROJECT_BINARY_DIR}/mervane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mervane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

include(${CMAKE_CURRENT_LIST_DIR}/MervaneDocs.cmake)
