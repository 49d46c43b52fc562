# Runs korvu-trace on a sample record, with and without --all, and compares with the expected
# output. The sample holds one line that is not a record line, so the exit status must be 1.
#   cmake -DKORVU_TRACE=<exe> -DINPUT=<record> -DEXPECTED=<trace> -DEXPECTED_ALL=<trace>
#         -DREADME=<a text file that is not a record> -DWORK=<folder> -P this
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

# The command line, each case checked by its exit status and by patterns in what it prints:
#   trace_case(<name> EXIT <status> ARGS <arg>... [STDIN <file>] [OUT <regex>...]
#              [ERR <regex>...] [MOST_ERR_LINES <n>])
# Every case must end within a few seconds, and nothing it prints may hold a control byte but the
# line end: bytes from the input are shown escaped.
set(failures 0)
string(ASCII 27 esc)
string(ASCII 7 bel)
set(control_bytes "")
foreach(code RANGE 1 31)
  if(NOT code EQUAL 10 AND NOT code EQUAL 13)
    string(ASCII ${code} byte)
    list(APPEND control_bytes "${byte}")
  endif()
endforeach()
string(ASCII 127 del)
list(APPEND control_bytes "${del}")

function(trace_case name)
  cmake_parse_arguments(PARSE_ARGV 1 case "" "EXIT;MOST_ERR_LINES;STDIN" "ARGS;OUT;ERR")
  set(stdin "")
  if(case_STDIN)
    set(stdin INPUT_FILE "${case_STDIN}")
  endif()
  execute_process(COMMAND ${case_ARGS} ${stdin}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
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
  foreach(pattern IN LISTS case_ERR)
    if(NOT err MATCHES "${pattern}")
      string(APPEND problems "\n  error output lacks: ${pattern}")
    endif()
  endforeach()
  foreach(byte IN LISTS control_bytes)
    string(FIND "${out}${err}" "${byte}" at)
    if(NOT at EQUAL -1)
      string(HEX "${byte}" hex)
      string(APPEND problems "\n  a raw control byte 0x${hex} was printed")
    endif()
  endforeach()
  if(DEFINED case_MOST_ERR_LINES)
    string(REGEX MATCHALL "\n" ends "${err}")
    list(LENGTH ends lines)
    if(lines GREATER case_MOST_ERR_LINES)
      string(APPEND problems "\n  ${lines} lines of error output, at most ${case_MOST_ERR_LINES}")
    endif()
  endif()
  if(problems)
    message("FAIL ${name}:${problems}\n--- output:\n${out}--- error output:\n${err}---")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
# A bad line that would set a terminal's title and ring its bell if it were copied as it is.
file(WRITE "${WORK}/escape.record"
  "load\n${esc}]0;owned${bel}\nWriteByte 97\nWriteByte 27\nWriteByte 0\nunload\n")
# A record with seven bad lines among many good ones: every good line is decoded, the first five
# bad ones are reported and the rest counted.
set(record "load\n")
foreach(i RANGE 1 7)
  string(APPEND record "WriteByte 104\nWriteByte 105\nWriteByte 0\nbad line ${i}\n")
endforeach()
file(WRITE "${WORK}/some-bad.record" "${record}unload\n")

find_program(SCRIPT script)
if(NOT SCRIPT)
  message(FATAL_ERROR "the terminal case needs script (util-linux)")
endif()

set(usage "usage: korvu-trace \\[--all\\] \\[--audio FILE.wav\\] \\[RECORD \\| -\\]")
# On a terminal with no RECORD: the usage, not a wait for lines typed.
trace_case(terminal-without-record EXIT 2
  ARGS ${SCRIPT} -qec "${KORVU_TRACE}" /dev/null
  OUT "${usage}" "korvu-trace --help gives the whole help")
trace_case(help EXIT 0 ARGS ${KORVU_TRACE} --help
  OUT "${usage}" "--all" "--audio FILE.wav" "standard input" "not a record file"
      "Exit status: 0 done; 1 some lines were not record lines; 2 bad command line")
trace_case(unknown-option EXIT 2 ARGS ${KORVU_TRACE} --bogus "${INPUT}"
  ERR "unknown option --bogus" "${usage}")
trace_case(two-records EXIT 2 ARGS ${KORVU_TRACE} "${INPUT}" "${INPUT}"
  ERR "one RECORD at most" "${usage}")
trace_case(audio-without-file EXIT 2 ARGS ${KORVU_TRACE} --audio
  ERR "--audio needs a file name" "${usage}")
# A file that is not a record stops after a few lines.
trace_case(not-a-record EXIT 2 ARGS ${KORVU_TRACE} "${README}" MOST_ERR_LINES 6
  ERR "line 5 is not a record line" "README.md: this is not a record file")
trace_case(not-a-record-on-standard-input EXIT 2
  ARGS ${KORVU_TRACE} - STDIN "${README}" MOST_ERR_LINES 6
  ERR "standard input: this is not a record file")
trace_case(some-bad-lines EXIT 1 ARGS ${KORVU_TRACE} "${WORK}/some-bad.record" MOST_ERR_LINES 6
  OUT "^(hi <end>\n)(hi <end>\n)(hi <end>\n)(hi <end>\n)(hi <end>\n)(hi <end>\n)(hi <end>\n)$"
  ERR "line 21 is not a record line: bad line 5\n" "2 more lines were not record lines")
# Control bytes from the input are shown escaped, in messages as in lines.
trace_case(escaped-bad-line EXIT 1 ARGS ${KORVU_TRACE} "${WORK}/escape.record"
  OUT "^a<0x1B> <end>\n$" ERR "line 2 is not a record line: <0x1B>\\]0;owned<0x07>\n")
trace_case(escaped-path EXIT 2 ARGS ${KORVU_TRACE} "${WORK}/no${esc}[31mne"
  ERR "cannot read .*/no<0x1B>\\[31mne\n")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} korvu-trace cases failed")
endif()
