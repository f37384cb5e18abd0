# Runs the include check CHECK on SOURCE_DIR with GRAPH and expects it to fail with exactly the
# two wrong includes of the tree.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DGRAPH=${GRAPH} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with wrong includes:\n${output}")
endif()
foreach(expected
    "src/log/Upward.h:3: log may not include \"control/Orvi.h\""
    "src/texts/Backend.cpp:3: texts may not include \"backends/sim/SimServer.h\""
    "2 include\\(s\\) against the subsystems' layers")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "missing: ${expected}\nin:\n${output}")
  endif()
endforeach()
if(output MATCHES "Fine.h|Texts.h|sys/stat.h")
  message(FATAL_ERROR "an allowed include was refused:\n${output}")
endif()
