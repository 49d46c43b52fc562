# The include-order check must fail on a tree with an include against the order (a copy of src/
# where the command language includes the driver's class, one where the device link includes
# windows.h, a copy of sim/ where the card includes the audio above it) and on one where two
# folders hold a file of the same name. Run with -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder>.
set(check "${SOURCE_DIR}/tools/check-includes.sh")

# Appends the line to the file of a copy of src/ (a new file when there is none of that name).
function(expect_caught name file line expected)
  set(copy "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${SOURCE_DIR}/src" DESTINATION "${copy}")
  file(APPEND "${copy}/src/${file}" "${line}\n")
  execute_process(COMMAND "${check}" "${copy}/src" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a tree with ${line} in src/${file}")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the check failed without naming \"${expected}\":\n${err}")
  endif()
  message(STATUS "${name}: caught: ${err}")
endfunction()

# The same for a copy of sim/, checked beside the tree's own src/.
function(expect_caught_in_sim name file line expected)
  set(copy "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${SOURCE_DIR}/sim" DESTINATION "${copy}")
  file(APPEND "${copy}/sim/${file}" "${line}\n")
  execute_process(COMMAND "${check}" "${SOURCE_DIR}/src" "${copy}/sim" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a tree with ${line} in sim/${file}")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the check failed without naming \"${expected}\":\n${err}")
  endif()
  message(STATUS "${name}: caught: ${err}")
endfunction()

# The untouched tree passes, so what fails below is the added line.
execute_process(COMMAND "${check}" "${SOURCE_DIR}/src" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tree itself fails the include-order check")
endif()

expect_caught(upward control/commands.cpp "#include \"driver/korvu_driver.h\""
  "src/control/commands.cpp:")
expect_caught(sideways voices/voices.h "#include \"control/commands.h\""
  "voices may not include control/commands.h")
expect_caught(platform-up platform/os_calls.cpp "#include \"util/text.h\""
  "platform may not include util/text.h")
expect_caught(windows device/connection.cpp "#include <windows.h>"
  "only src/platform/win32/ includes windows.h")
expect_caught(same-name driver/speech.cpp "// speech"
  "src/driver/speech.cpp: the name speech is also in src/device/")

expect_caught_in_sim(sim-upward card/card_model.cpp "#include \"korvu_audio/renderer.h\""
  "sim/card/card_model.cpp:")
expect_caught_in_sim(sim-language-up language/record.cpp "#include \"korvu_sim/card_model.h\""
  "language may not include korvu_sim/card_model.h")
expect_caught_in_sim(sim-tool-below audio/renderer.cpp "#include \"korvu_host/cli.h\""
  "audio may not include korvu_host/cli.h")
expect_caught_in_sim(sim-dl card/shim/exports.cpp "#include <dlfcn.h>"
  "only platform_*.cpp files and tests include dlfcn.h")
expect_caught_in_sim(sim-not-beside host/show.cpp "#include \"nowhere.h\""
  "\"nowhere.h\" names no folder and is not beside the file")

# The POSIX port under tests/ is held to the platform rule: a copy of it that includes a folder above
# the platform layer, and one that includes windows.h, fail.
function(expect_port_caught name line expected)
  set(copy "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${SOURCE_DIR}/tests/posix" DESTINATION "${copy}")
  file(APPEND "${copy}/posix/profile_reader.cpp" "${line}\n")
  execute_process(COMMAND "${check}" "${SOURCE_DIR}/src" "${SOURCE_DIR}/sim" "${copy}/posix" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${name}: the check did not fail naming \"${expected}\":\n${err}")
  endif()
  message(STATUS "${name}: caught: ${err}")
endfunction()

expect_port_caught(port-up "#include \"util/text.h\""
  "tests/posix/profile_reader.cpp:")
expect_port_caught(port-windows "#include <windows.h>"
  "only src/platform/win32/ includes windows.h")
