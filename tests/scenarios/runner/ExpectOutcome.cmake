# Runs orvi-script on SCENARIO and checks its exit status (STATUS) and that its output matches
# every regular expression in the list PATTERNS.
execute_process(COMMAND ${RUNNER} ${SCENARIO} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}:\n${output}")
endif()
foreach(pattern IN LISTS PATTERNS)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "no match for '${pattern}' in:\n${output}")
  endif()
endforeach()
