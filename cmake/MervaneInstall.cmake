# What `cmake --install` puts into the prefix: the control library with its public headers and
# default settings, the Qt widget library and Designer plugin, the programs, the gateway's
# systemd unit, the shipped texts and the example plant, a CMake package
# (find_package(Mervane): Mervane::Mervane, and Mervane::Qt when built with Qt) and a
# pkg-config file (mervane.pc).
include(CMakePackageConfigHelpers)

set(MERVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mervane)
set(MERVANE_DESIGNER_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/qt6/plugins/designer
    CACHE STRING "Where the Qt Designer plugin is installed, relative to the prefix")

install(TARGETS Mervane EXPORT MervaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)

# The public headers: <mervane/Orvi.h> and the headers of src/ it includes, each under
# include/mervane/<subsystem>/ so that their own includes ("base/Variant.h") resolve there.
install(FILES ${PROJECT_SOURCE_DIR}/include/mervane/Orvi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane)
foreach(header
    base/Clock.h base/DateTime.h base/Executor.h base/Export.h base/Failure.h base/FileContent.h
    base/ErrorNumbers.h base/Int16.h base/NumberText.h base/TaskQueue.h base/Trap.h base/Variant.h
    ports/LanguagePorts.h ports/LogPorts.h ports/ServerPorts.h ports/SettingsListener.h
    ports/SitePorts.h
    state/ControlData.h state/IndexedTable.h state/ReportOrigin.h
    log/ErrorReport.h settings/Settings.h
    control/LibraryLocation.h control/Orvi.h control/StationNames.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/${folder})
endforeach()

# The default settings beside the library. A file already there is kept: a control saves the
# operator's log level in it.
string(CONFIGURE [[
  set(settings "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBDIR@/Mervane.ini")
  if(EXISTS "${settings}")
    message(STATUS "Kept: ${settings}")
  else()
    # file(INSTALL) puts DESTDIR before the destination itself.
    file(INSTALL "@PROJECT_SOURCE_DIR@/config/Mervane.ini"
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBDIR@")
  endif()
]] settings_install @ONLY)
install(CODE "${settings_install}")

# The programs without a screen, the gateway's service unit, and in share/mervane the texts the
# gateway falls back on (../share/mervane/texts.tsv from the program) and the example plant.
foreach(program orvi-script orvi-gateway orvi-sim orvi-plc)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvi-gateway.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/apps/orvi-panel/texts.tsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervane)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/plant-example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervane)

set(MERVANE_WITH_QT OFF)
if(TARGET MervaneQt)
  set(MERVANE_WITH_QT ON)
  set_target_properties(MervaneQt PROPERTIES EXPORT_NAME Qt)
  set_target_properties(MervaneSim PROPERTIES EXPORT_NAME Sim)
  set_target_properties(MervaneTextDatabase PROPERTIES EXPORT_NAME TextDatabase)
  install(TARGETS MervaneQt MervaneSim MervaneTextDatabase EXPORT MervaneTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(GLOB qt_headers ${PROJECT_SOURCE_DIR}/qt/*.h)
  install(FILES ${qt_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/qt)
  install(FILES ${PROJECT_SOURCE_DIR}/hosting/texts/TextDatabase.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mervane/hosting/texts)
  # Designer finds the plugin in a "designer" folder of its plugin path; the plugin finds the
  # control library three folders up, in the library folder of the prefix.
  set_target_properties(OrviDesignerPlugin PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
  install(TARGETS OrviDesignerPlugin LIBRARY DESTINATION ${MERVANE_DESIGNER_PLUGIN_DIR})
  # The panel looks for its shipped panel and texts beside itself.
  install(TARGETS orvi-panel orvi-logview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/apps/orvi-panel/panel.json
                ${PROJECT_SOURCE_DIR}/apps/orvi-panel/texts.tsv
          DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT MervaneTargets NAMESPACE Mervane:: DESTINATION ${MERVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MervaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MervaneConfig.cmake INSTALL_DESTINATION ${MERVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MervaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MervaneConfig.cmake
              ${PROJECT_BINARY_DIR}/MervaneConfigVersion.cmake
        DESTINATION ${MERVANE_CMAKE_DIR})

# The pkg-config file finds the prefix from where it lies, so that the installed tree can move.
string(REGEX REPLACE "[^/]+" ".." MERVANE_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(MERVANE_PC_TO_PREFIX "/${MERVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mervane.pc.in ${PROJECT_BINARY_DIR}/mervane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mervane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
