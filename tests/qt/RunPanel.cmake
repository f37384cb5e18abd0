# Runs orvi-panel for a few seconds without a display and checks what it printed and wrote.
# PANEL: the program; SNAPSHOT: where its picture goes.
file(REMOVE ${SNAPSHOT})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
execute_process(COMMAND ${PANEL} --seconds 8 --snapshot ${SNAPSHOT}
                RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors
                TIMEOUT 50)
message("${printed}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvi-panel ended with ${status}: ${errors}")
endif()
foreach(station Alpha_Orvi_1 Beta_Orvi_2 Gamma_Orvi_3)
  if(NOT printed MATCHES "${station} lamp=green komm=")
    message(FATAL_ERROR "no green lamp for ${station}")
  endif()
endforeach()
if(NOT EXISTS ${SNAPSHOT})
  message(FATAL_ERROR "no snapshot ${SNAPSHOT}")
endif()
