# Writes the corpus, dumps it through the POSIX reader and, when WINE_DUMP is given, through
# Windows' calls under Wine too, then compares the two dumps.
#   cmake -DPOSIX_TOOL=<profile_posix> -DWORK=<folder> [-DWINE_DUMP=<exe> -DEMULATOR=<wine>] -P this
# The dumps stay in WORK (posix.txt, wine.txt) for a look after a failure.
foreach(required POSIX_TOOL WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status})")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
run("writing the corpus" "${POSIX_TOOL}" corpus "${WORK}/corpus")
run("the POSIX dump" "${POSIX_TOOL}" dump "${WORK}/corpus" "${WORK}/posix.txt")
if(DEFINED WINE_DUMP)
  run("the dump under Wine" ${EMULATOR} "${WINE_DUMP}" "${WORK}/corpus" "${WORK}/wine.txt")
  run("the comparison (Wine's answers are the reference)"
      "${POSIX_TOOL}" compare "${WORK}/wine.txt" "${WORK}/posix.txt")
endif()
