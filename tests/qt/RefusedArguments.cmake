# Runs orvi-panel with input that it must refuse at start: each case ends with status 2 and a
# message that names what is wrong, before any control runs. Then a plant with a machine without
# a title, which runs with a warning; last, a good run whose start line names the log folder
# that the settings file gives. PANEL: the program; WORK: a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data/Mervane/orvi-panel ${WORK}/runtime ${WORK}/logs)
file(CHMOD ${WORK}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
set(ENV{QT_QPA_PLATFORM} offscreen)

file(WRITE ${WORK}/no-language.json
  "{\"language\": 9999, \"machines\": [{\"number\": 1, \"currentMachine\": 1, \"designation\": \"A\"}]}")
# Plant files the plant library refuses, each with machines written as `machines`.
function(write_plant name machines)
  file(WRITE ${WORK}/${name}.json "{\"machines\": [${machines}]}")
endfunction()
write_plant(same-station
  "{\"number\": 1, \"designation\": \"A\"}, {\"number\": 1, \"designation\": \"A\"}")
write_plant(same-log-file
  "{\"number\": 1, \"designation\": \"a/b\"}, {\"number\": 1, \"designation\": \"a_b\"}")
write_plant(empty-designation "{\"number\": 1, \"designation\": \"\"}")
write_plant(newline-designation "{\"number\": 1, \"designation\": \"A\\nB\"}")
write_plant(title-text "{\"number\": 1, \"designation\": \"A\", \"title\": \"Presse\"}")
write_plant(title-without-texts
  "{\"number\": 1, \"designation\": \"A\"}, {\"number\": 2, \"designation\": \"B\", \"title\": {\"1036\": \"Presse\"}}")
file(WRITE ${WORK}/huge-number.json "{\"language\": 1e400, \"machines\": []}")
write_plant(untitled "{\"number\": 1, \"currentMachine\": 1, \"designation\": \"A\"}")
file(WRITE ${WORK}/bad-broker.json "{\"machines\": [{\"number\": 1, \"designation\": \"A\"}],
  \"server\": {\"kind\": \"mqtt\", \"broker\": \"mqtt://127.0.0.1:1883\", \"clientId\": \"p\"}}")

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
expect_refused("two machines with one station"
  "orvi-panel: ${WORK}/same-station.json: machines[1].designation: the station identifier A_Orvi_1 is also the one of machines[0]"
  --plant ${WORK}/same-station.json)
expect_refused("two machines with one log file"
  "orvi-panel: ${WORK}/same-log-file.json: machines[1].designation: the log file Orvi-a_b_1.log is also the one of machines[0]"
  --plant ${WORK}/same-log-file.json)
expect_refused("empty designation"
  "orvi-panel: ${WORK}/empty-designation.json: machines[0].designation: must not be empty"
  --plant ${WORK}/empty-designation.json)
expect_refused("designation with a newline"
  "orvi-panel: ${WORK}/newline-designation.json: machines[0].designation: holds a control character"
  --panel ${WORK}/newline-designation.json)
expect_refused("title that is a text"
  "orvi-panel: ${WORK}/title-text.json: machines[0].title: must be an object"
  --plant ${WORK}/title-text.json)
expect_refused("title in a language without texts"
  "a \"title\" of the machine 2 (B) is the language 1036, which has no texts"
  --plant ${WORK}/title-without-texts.json)
expect_refused("number beyond every double"
  "orvi-panel: ${WORK}/huge-number.json: not valid JSON" --plant ${WORK}/huge-number.json)
expect_refused("mqtt server with a bad broker"
  "orvi-panel: ${WORK}/bad-broker.json: server.broker: must be tcp://host:port or ssl://host:port"
  --plant ${WORK}/bad-broker.json)
expect_refused("texts file in Latin-1" ", line 2: not UTF-8 text (the byte 0xDF at column 8)"
  --texts ${WORK}/latin1.tsv)
# The plant's own texts file, found beside the plant file, and --texts that stands for it.
file(MAKE_DIRECTORY ${WORK}/plant-with-texts)
file(COPY ${WORK}/latin1.tsv DESTINATION ${WORK}/plant-with-texts)
file(WRITE ${WORK}/plant-with-texts/plant.json
  "{\"texts\": \"latin1.tsv\", \"machines\": [{\"number\": 1, \"designation\": \"A\", \"title\": {\"1031\": \"Presse\"}}]}")
expect_refused("the plant's texts file in Latin-1"
  "${WORK}/plant-with-texts/latin1.tsv, line 2: not UTF-8 text"
  --plant ${WORK}/plant-with-texts/plant.json)
get_filename_component(program_folder ${PANEL} DIRECTORY)
execute_process(COMMAND ${PANEL} --plant ${WORK}/plant-with-texts/plant.json
                        --texts ${program_folder}/texts.tsv --seconds 1
                RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--texts did not stand for the plant's texts: ${status}: ${errors}")
endif()

# A machine without a title: a warning at start, its station identifier as its title, and no
# report about a text key that the user never wrote.
execute_process(COMMAND ${PANEL} --plant ${WORK}/untitled.json --seconds 2 RESULT_VARIABLE status
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the untitled machine's run ended with ${status}: ${errors}")
endif()
string(FIND "${errors}"
  "orvi-panel: warning: ${WORK}/untitled.json: machines[0] (A_Orvi_1): no title; its station identifier stands in for it"
  at)
if(at EQUAL -1)
  message(FATAL_ERROR "no warning about the machine without a title: ${errors}")
endif()
string(FIND "${errors}" "@Orvi." at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a report names a title key: ${errors}")
endif()
string(FIND "${printed}" "A_Orvi_1 lamp=" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the untitled machine never showed: ${printed}")
endif()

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

# A settings file that is a folder would leave the controls on the library's defaults.
file(MAKE_DIRECTORY ${WORK}/folder-data/Mervane/orvi-panel/Mervane.ini)
set(ENV{XDG_DATA_HOME} ${WORK}/folder-data)
expect_refused("settings file that is a folder"
  "orvi-panel: the settings file ${WORK}/folder-data/Mervane/orvi-panel/Mervane.ini is a folder")
set(ENV{XDG_DATA_HOME} ${WORK}/data)
