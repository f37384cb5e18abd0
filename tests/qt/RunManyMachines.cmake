# Runs orvi-panel offscreen with MACHINES machines for a few seconds with a snapshot: the run ends
# at its time, and the picture (the whole window) is no larger than the offscreen screen, however
# many machines there are. PANEL: the program; WORK: a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/runtime)
file(CHMOD ${WORK}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
set(ENV{QT_QPA_PLATFORM} offscreen)

set(machines "")
foreach(i RANGE 1 ${MACHINES})
  if(NOT i EQUAL 1)
    string(APPEND machines ",")
  endif()
  string(APPEND machines "{\"number\": ${i}, \"currentMachine\": ${i}, \"designation\": \"M${i}\","
         " \"title\": {\"1033\": \"Machine ${i}\"}}")
endforeach()
file(WRITE ${WORK}/plant.json "{\"language\": 1033, \"machines\": [${machines}]}")

string(TIMESTAMP started "%s")
execute_process(COMMAND ${PANEL} --plant ${WORK}/plant.json --seconds 3
                        --snapshot ${WORK}/panel.png
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 90)
string(TIMESTAMP ended "%s")
math(EXPR took "${ended} - ${started}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvi-panel ended with ${status}: ${errors}")
endif()
message("${MACHINES} machines: the run of 3 seconds took ${took} s")
if(took GREATER 60)
  message(FATAL_ERROR "the run of 3 seconds took ${took} s")
endif()

# The PNG header holds the width and the height as big-endian 32-bit numbers at bytes 16 and 20.
file(READ ${WORK}/panel.png header LIMIT 24 HEX)
string(SUBSTRING "${header}" 32 8 width)
string(SUBSTRING "${header}" 40 8 height)
math(EXPR width "0x${width}")
math(EXPR height "0x${height}")
message("snapshot ${width} x ${height}")
if(width GREATER 800 OR height GREATER 800)
  message(FATAL_ERROR "the window grew past the offscreen screen: ${width} x ${height}")
endif()
