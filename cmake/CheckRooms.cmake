# Checks the includes of the rooms around the core against their one-way order: the core (src/)
# <- plant, fibers <- backends <- the host layer (hosting/) <- the hosts' own parts (headless/, qt/, the
# gateway's console/) <- the programs (apps/). Inside the host layer its parts are layers too. A file may include the core,
# its own room and the rooms listed for it; the programs, tests and benchmarks are not checked.
# Fails with one message per wrong include, naming the file and the line.
#
#   cmake -DSOURCE_DIR=<top folder> -P CheckRooms.cmake
cmake_minimum_required(VERSION 3.25)

set(core base ports state log settings texts exchange sequencer control include mervane)
set(rooms plant fibers backends/sim backends/modbus backends/mqtt hosting/reports hosting/texts
          hosting/station hosting/simulation hosting/commands hosting/transports headless qt
          console)
set(allowed_plant "")
set(allowed_fibers "")
set(allowed_backends/sim "")
set(allowed_backends/modbus plant fibers)
set(allowed_backends/mqtt plant fibers)
set(allowed_hosting/reports "")
set(allowed_hosting/texts plant)
set(allowed_hosting/station backends/sim)
set(allowed_hosting/simulation backends/sim plant)
set(allowed_hosting/commands fibers)
set(allowed_hosting/transports plant fibers backends/sim backends/modbus backends/mqtt hosting/reports
                               hosting/station hosting/simulation)
set(host_layer plant fibers backends/sim backends/modbus backends/mqtt hosting/reports hosting/texts
               hosting/station hosting/simulation hosting/commands hosting/transports)
set(allowed_headless ${host_layer})
set(allowed_qt ${host_layer})
set(allowed_console ${host_layer})

# The room of a path: its first folder, or its first two under backends/ and hosting/.
function(room_of path result)
  string(REGEX MATCH "^(backends/[^/]+|hosting/[^/]+|[^/]+)" room "${path}")
  set(${result} "${room}" PARENT_SCOPE)
endfunction()

set(wrong 0)
foreach(room ${rooms})
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${room}/*.h
       ${SOURCE_DIR}/${room}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      room_of("${included}" target)
      string(REGEX MATCH "^[^/]+" first "${included}")
      if(first STREQUAL included OR first IN_LIST core OR target STREQUAL room
         OR target IN_LIST allowed_${room})
        continue()
      endif()
      # A name of the project's folders that is none of the allowed rooms.
      if(target IN_LIST rooms OR first MATCHES "^(apps|backends|fibers|hosting|headless|qt|tests)$")
        message(SEND_ERROR "${file}:${number}: ${room} may not include \"${included}\"")
        math(EXPR wrong "${wrong} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) against the order of the rooms")
endif()
