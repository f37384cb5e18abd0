# Runs orvi-panel with input that it must refuse at start: each case ends with status 2 and a
# message that names what is wrong, before any control runs. Last, a good run whose start line
# names the log folder that the settings file gives. PANEL: the program; WORK: a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data/Mervane/orvi-panel ${WORK}/runtime ${WORK}/logs)
file(CHMOD ${WORK}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
set(ENV{QT_QPA_PLATFORM} offscreen)

file(WRITE ${WORK}/no-language.json
  "{\"language\": 9999, \"machines\": [{\"number\": 1, \"currentMachine\": 1, \"designation\": \"A\"}]}")
# A texts file in Latin-1: its ß is the single byte 0xDF.
execute_process(COMMAND printf "key\\t1031\\n@A\\tStra\\337e\\n" OUTPUT_FILE ${WORK}/latin1.tsv)

function(expect_refused name message)
  execute_process(COMMAND ${PANEL} ${ARGN} --seconds 5 RESULT_VARIABLE status
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors TIMEOUT 30)
  if(NOT status EQUAL 2)
    message(FATAL_ERROR "${name}: ended with ${status}, not 2: ${errors}")
  endif()
  string(FIND "${errors}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no \"${message}\" in: ${errors}")
  endif()
  message("${name}: ${errors}")
endfunction()

expect_refused("snapshot into a missing folder"
  "orvi-panel: the folder of the snapshot ${WORK}/missing/panel.png does not exist"
  --snapshot ${WORK}/missing/panel.png)
expect_refused("snapshot that is a folder" "orvi-panel: the snapshot ${WORK} is a folder"
  --snapshot ${WORK})
expect_refused("plant file that is a folder"
  "orvi-panel: the plant file ${WORK} is a folder, not a file" --panel ${WORK})
expect_refused("missing plant file"
  "orvi-panel: the plant file ${WORK}/none.json does not exist" --plant ${WORK}/none.json)
expect_refused("panel language without texts"
  "the panel's \"language\" is the language 9999, which has no texts" --plant ${WORK}/no-language.json)
expect_refused("texts file in Latin-1" ", line 2: not UTF-8 text (the byte 0xDF at column 8)"
  --texts ${WORK}/latin1.tsv)

# The settings file names a log folder: the start line names it, and the logs go there.
file(WRITE ${WORK}/data/Mervane/orvi-panel/Mervane.ini "[General]\nLogfilePath=${WORK}/logs\n")
execute_process(COMMAND ${PANEL} --seconds 2 RESULT_VARIABLE status OUTPUT_VARIABLE printed
                ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the good run ended with ${status}: ${errors}")
endif()
string(FIND "${errors}"
  "orvi-panel: settings file ${WORK}/data/Mervane/orvi-panel/Mervane.ini, log files in ${WORK}/logs"
  at)
if(at EQUAL -1)
  message(FATAL_ERROR "the start line does not name the log folder in use: ${errors}")
endif()
if(NOT EXISTS ${WORK}/logs/Orvi-Alpha_1.log)
  message(FATAL_ERROR "no log file in ${WORK}/logs")
endif()
