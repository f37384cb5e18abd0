# The documentation of each install component: the man pages of its programs, generated at build
# time by help2man from each program's own --help and --version (with the sections of
# packaging/man/<program>.h2m added), and share/doc/<package> with the copyright file, the
# changelog and the pages of docs/ that belong to it. Included by MervaneInstall.cmake, which
# names the packages (MERVANE_PACKAGE_<component>).
find_program(MERVANE_HELP2MAN help2man REQUIRED)
find_program(MERVANE_GZIP gzip REQUIRED)

set(MERVANE_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(MERVANE_PROGRAMS_Gateway orvi-gateway)
set(MERVANE_PROGRAMS_Tools orvi-plc orvi-sim orvi-script)
set(MERVANE_DOCS_Gateway orvi-gateway.md topics.md mqtt.md modbus.md)
set(MERVANE_DOCS_Tools orvi-plc.md orvi-sim.md orvi-script.md run-plant.md)
set(MERVANE_COMPONENTS Library Development Gateway Tools)
if(TARGET orvi-panel)
  set(MERVANE_PROGRAMS_Panel orvi-panel orvi-logview)
  set(MERVANE_DOCS_Panel orvi-panel.md orvi-logview.md)
  list(APPEND MERVANE_COMPONENTS Panel)
endif()

# A file compressed as Debian wants it (gzip -9n: no name, no time stamp), into `output`.
function(mervane_gzip output input)
  add_custom_command(OUTPUT ${output}
    COMMAND ${MERVANE_GZIP} -9nc ${input} > ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

file(MAKE_DIRECTORY ${MERVANE_MAN_DIR})
mervane_gzip(${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(generated_docs ${PROJECT_BINARY_DIR}/changelog.gz)
foreach(component ${MERVANE_COMPONENTS})
  foreach(program ${MERVANE_PROGRAMS_${component}})
    set(sections ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    set(page ${MERVANE_MAN_DIR}/${program}.1)
    # The program runs with no display, as --help needs none.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              ${MERVANE_HELP2MAN} --no-info --section=1 --include=${sections}
              --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${sections} VERBATIM)
    mervane_gzip(${page}.gz ${page})
    list(APPEND generated_docs ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${MERVANE_PACKAGE_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${doc_dir} COMPONENT ${component})
  foreach(page ${MERVANE_DOCS_${component}})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${page} DESTINATION ${doc_dir} COMPONENT ${component})
  endforeach()
endforeach()
add_custom_target(mervane_documentation ALL DEPENDS ${generated_docs})
