# The command line of one program, as every program has it: --help prints the usage on standard
# output with status 0, --version "<program> <version>" with status 0, both without a display;
# an unknown option and a bad value end with status 2 and one line on standard error that names
# what is wrong, before anything is touched. PROGRAM: the program; VERSION: the project's
# version; WORK: a scratch folder.
get_filename_component(name ${PROGRAM} NAME)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# No display, and no platform chosen: a program that needs a window system for its arguments
# would abort here.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
set(ENV{HOME} ${WORK})

function(run_program)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 20 WORKING_DIRECTORY ${WORK})
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run_program(--help)
if(NOT status EQUAL 0 OR NOT out MATCHES "^.*Usage: ${name} " OR NOT err STREQUAL "")
  message(FATAL_ERROR "--help: status ${status}, out: ${out}, err: ${err}")
endif()
run_program(--version)
if(NOT status EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n")
  message(FATAL_ERROR "--version: status ${status}, out: \"${out}\", err: ${err}")
endif()

# Refused command lines: the arguments (split at "|"), then a text the message must hold. A plant file that
# does not exist shows that the arguments were refused before the file was looked at.
set(plant "--plant|${WORK}/none.json")
set(refused_orvi-gateway
  "${plant}|--bogus" "unknown argument \"--bogus\""
  "${plant}|--threads|many" "--threads"
  "${plant}|--seconds|0" "--seconds"
  "--seconds|5" "--plant FILE is required")
set(refused_orvi-plc
  "${plant}|check|--bogus" "unknown argument \"--bogus\""
  "${plant}|read" "NAME is required"
  "${plant}|write|Ch1.X" "VALUE is required"
  "${plant}" "a command is required"
  "${plant}|layout|--endpoint|e|--base|x" "--base"
  "read|Ch1.X" "--plant FILE is required")
set(refused_orvi-sim
  "${plant}|--bogus" "unknown argument \"--bogus\""
  "${plant}|--produce-seconds|0" "--produce-seconds"
  "${plant}|--offer-seconds|-1" "--offer-seconds"
  "--offer-seconds|1" "--plant FILE is required")
set(refused_orvi-script
  "--bogus|${WORK}/a.scn" "unknown argument \"--bogus\""
  "--trace=maybe|${WORK}/a.scn" "--trace takes no value"
  "${WORK}/a.scn|${WORK}/b.scn" "unknown argument"
  "--trace" "FILE.scn is required")
set(refused_orvi-panel
  "${plant}|--bogus" "unknown argument \"--bogus\""
  "${plant}|--seconds|0" "--seconds"
  "${plant}|--seconds" "--seconds")
set(refused_orvi-logview
  "--bogus|${WORK}/a.log" "unknown argument \"--bogus\""
  "${WORK}/a.log|--snapshot" "--snapshot"
  "--snapshot|${WORK}/a.png" "FILE is required")

set(cases ${refused_${name}})
list(LENGTH cases count)
if(count EQUAL 0)
  message(FATAL_ERROR "no refused command lines for ${name}")
endif()
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR message_at "${at} + 1")
  list(GET cases ${at} arguments)
  list(GET cases ${message_at} expected)
  string(REPLACE "|" " " shown "${arguments}")
  string(REPLACE "|" ";" arguments "${arguments}")
  run_program(${arguments})
  string(FIND "${err}" "${expected}" found)
  string(REGEX MATCHALL "\n" line_ends "${err}")
  list(LENGTH line_ends lines)
  if(NOT status EQUAL 2 OR found EQUAL -1 OR NOT lines EQUAL 1 OR NOT err MATCHES "^${name}: "
     OR NOT out STREQUAL "")
    message(FATAL_ERROR "${shown}: status ${status}, ${lines} lines, not \"${expected}\": ${err}${out}")
  endif()
  message("${shown}: ${err}")
endforeach()
