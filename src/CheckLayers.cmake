# Checks every include of the subsystems in SOURCE_DIR against the graph in GRAPH (written by
# src/CMakeLists.txt): a file of src/<name>/ may include "<used>/..." only for a subsystem
# <name> reaches. Fails with one message per wrong include, naming the file and the line.
#
#   cmake -DSOURCE_DIR=<src> -DGRAPH=<LayerGraph.cmake> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
include(${GRAPH})

set(wrong 0)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" subsystem "${file}")
  if(NOT subsystem IN_LIST MERVANE_SUBSYSTEMS OR file STREQUAL subsystem)
    message(SEND_ERROR "src/${file}: not in the folder of a declared subsystem")
    math(EXPR wrong "${wrong} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quoted "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    string(REGEX MATCH "^[^/]+" first "${included}")
    # A system header (<vector>, <sys/stat.h>) names no folder of the project.
    if(quoted STREQUAL "<" AND NOT first IN_LIST MERVANE_SUBSYSTEMS
       AND NOT first MATCHES "^(backends|qt|apps|mervane)$")
      continue()
    endif()
    if(NOT first IN_LIST MERVANE_REACHES_${subsystem} OR first STREQUAL included)
      list(JOIN MERVANE_REACHES_${subsystem} ", " allowed)
      message(SEND_ERROR "src/${file}:${number}: ${subsystem} may not include \"${included}\" "
                         "(it uses only ${allowed})")
      math(EXPR wrong "${wrong} + 1")
    endif()
  endforeach()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) against the subsystems' layers")
endif()
