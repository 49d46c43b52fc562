# Writes the corpus, dumps it through the POSIX reader (key by key, and every key of a read in one
# list) and, when WINE_DUMP is given, through Windows' calls under Wine too (key by key, and a list
# at a time through the driver's Windows reading), then compares the dumps.
#   cmake -DPOSIX_TOOL=<profile_posix> -DWORK=<folder> [-DWINE_DUMP=<exe> -DEMULATOR=<wine>] -P this
# The dumps stay in WORK (posix.txt, posix-list.txt, wine.txt, wine-list.txt) for a look after a
# failure.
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
run("the POSIX dump by lists" "${POSIX_TOOL}" dump-list "${WORK}/corpus" "${WORK}/posix-list.txt")
run("the comparison of one pass for a list with each key on its own"
    "${POSIX_TOOL}" compare "${WORK}/posix.txt" "${WORK}/posix-list.txt")
if(DEFINED WINE_DUMP)
  run("the dump under Wine" ${EMULATOR} "${WINE_DUMP}" "${WORK}/corpus" "${WORK}/wine.txt")
  run("the dump under Wine by lists"
      ${EMULATOR} "${WINE_DUMP}" "${WORK}/corpus" "${WORK}/wine-list.txt" list)
  run("the comparison (Wine's answers are the reference)"
      "${POSIX_TOOL}" compare "${WORK}/wine.txt" "${WORK}/posix.txt")
  run("the comparison of the driver's Windows reading with Windows' calls"
      "${POSIX_TOOL}" compare "${WORK}/wine.txt" "${WORK}/wine-list.txt")
endif()
