# One run of korvu-host checked by its exit status and its output, for the scripts of its command
# lines (host_cli.cmake, host_check.cmake). Include it after setting LAUNCHER and HOST; a case that
# fails says why and adds one to `failures`, and the script fails at the end when that is not 0.
# A case may take at most HOST_CASE_TIMEOUT seconds (120 unless the script sets it).
if(NOT DEFINED HOST_CASE_TIMEOUT)
  set(HOST_CASE_TIMEOUT 120)
endif()

set(failures 0)

# host_case(<name> EXIT <status> [CONTROL <file>] ARGS <arg>... [OUT <regex>...] [ERR <regex>...]
#           [NOT_OUT <regex>...])
function(host_case name)
  cmake_parse_arguments(PARSE_ARGV 1 case "" "EXIT;CONTROL" "ARGS;OUT;ERR;NOT_OUT")
  if(case_CONTROL)
    set(ENV{KORVU_SIM_CONTROL} "${case_CONTROL}")
  else()
    unset(ENV{KORVU_SIM_CONTROL})
  endif()
  execute_process(
    COMMAND ${LAUNCHER} "${HOST}" ${case_ARGS}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT ${HOST_CASE_TIMEOUT})
  unset(ENV{KORVU_SIM_CONTROL})
  # The Windows runtime writes text-mode line ends.
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(problems "")
  if(NOT "${status}" STREQUAL "${case_EXIT}")
    string(APPEND problems "\n  exit status ${status}, expected ${case_EXIT}")
  endif()
  foreach(pattern IN LISTS case_OUT)
    if(NOT out MATCHES "${pattern}")
      string(APPEND problems "\n  output lacks: ${pattern}")
    endif()
  endforeach()
  foreach(pattern IN LISTS case_NOT_OUT)
    if(out MATCHES "${pattern}")
      string(APPEND problems "\n  output holds: ${pattern}")
    endif()
  endforeach()
  foreach(pattern IN LISTS case_ERR)
    if(NOT err MATCHES "${pattern}")
      string(APPEND problems "\n  error output lacks: ${pattern}")
    endif()
  endforeach()
  if(problems)
    message("FAIL ${name}:${problems}\n--- output:\n${out}--- error output:\n${err}---")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()
