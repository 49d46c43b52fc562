# Runs korvu-trace on a sample record, with and without --all, and compares with the expected
# output. The sample holds one line that is not a record line, so the exit status must be 1.
#   cmake -DKORVU_TRACE=<exe> -DINPUT=<record> -DEXPECTED=<trace> -DEXPECTED_ALL=<trace> -P this
foreach(mode plain all)
  if(mode STREQUAL "all")
    set(args --all "${INPUT}")
    set(expected_file "${EXPECTED_ALL}")
  else()
    set(args "${INPUT}")
    set(expected_file "${EXPECTED}")
  endif()
  execute_process(COMMAND ${KORVU_TRACE} ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  file(READ "${expected_file}" expected)
  string(REPLACE "\r\n" "\n" output "${output}")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${mode}: exit status ${status}, expected 1\n${errors}")
  endif()
  if(NOT errors MATCHES "line 21 is not a record line")
    message(FATAL_ERROR "${mode}: the bad line was not reported:\n${errors}")
  endif()
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${mode}: output differs.\n--- got:\n${output}--- expected:\n${expected}")
  endif()
endforeach()

# A file that cannot be read gives status 2.
execute_process(COMMAND ${KORVU_TRACE} "${INPUT}.missing" RESULT_VARIABLE status
  OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "missing file: exit status ${status}, expected 2")
endif()
