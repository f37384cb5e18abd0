# Runs the rooms' include check CHECK on SOURCE_DIR and expects it to fail with exactly the two
# wrong includes of the tree.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
# CMake wraps long messages: one space for every run of blanks and line ends.
string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with wrong includes:\n${output}")
endif()
foreach(expected
    "hosting/reports/Upward.h:3: hosting/reports may not include \"headless/HeadlessControl.h\""
    "backends/mqtt/Backward.cpp:3: backends/mqtt may not include \"hosting/reports/FoldingSink.h\""
    "2 include\\(s\\) against the order of the rooms")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "missing: ${expected}\nin:\n${output}")
  endif()
endforeach()
if(output MATCHES "Fine.h")
  message(FATAL_ERROR "an allowed include was refused:\n${output}")
endif()
