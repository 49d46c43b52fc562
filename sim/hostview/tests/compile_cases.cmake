# Compiles SOURCE as it stands (it must build), then once with -DWRONG_CALL=<n> for every case in
# it (each must fail, and its diagnostic must name the call written after the case's number).
#   cmake -DCOMPILER=<c++> -DINCLUDE_DIR=<dir> -DSOURCE=<file> -P compile_cases.cmake
set(flags -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only "-I${INCLUDE_DIR}")

execute_process(COMMAND "${COMPILER}" ${flags} "${SOURCE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the right calls do not compile:\n${out}")
endif()

file(STRINGS "${SOURCE}" cases REGEX "WRONG_CALL == [0-9]+  // ")
list(LENGTH cases count)
if(count EQUAL 0)
  message(FATAL_ERROR "no wrong calls found in ${SOURCE}")
endif()
set(failures 0)
foreach(line IN LISTS cases)
  string(REGEX MATCH "WRONG_CALL == ([0-9]+)  // ([^ ]+): " _ "${line}")
  set(number "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  execute_process(COMMAND "${COMPILER}" ${flags} "-DWRONG_CALL=${number}" "${SOURCE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "no matching function for call to" refused)
  string(FIND "${out}" "${expected}" named)
  if(status EQUAL 0)
    message(SEND_ERROR "wrong call ${number} (${expected}) compiled")
    math(EXPR failures "${failures} + 1")
  elseif(refused EQUAL -1 OR named EQUAL -1)
    message(SEND_ERROR "wrong call ${number} failed otherwise than refused as \"${expected}\":\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "wrong call ${number} refused: ${expected}")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "${count} wrong calls refused, the right ones compiled")
endif()
