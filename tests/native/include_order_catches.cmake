# The include-order check must fail on a tree with an include against the order (a copy of src/
# where the command language includes the driver's class, one where the device link includes
# windows.h, a copy of sim/ where the card includes the audio above it, a copy of the POSIX port
# that includes the driver's util folder) and on one where two folders hold a file of the same name. Run with -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder>.
set(check "${SOURCE_DIR}/tools/check-includes.sh")

# Copies one of the checked trees (src, sim or tests/posix), appends the line to one of its files
# (a new file when there is none of that name), runs the check with the copy in that tree's place
# and the tree's own other two, and requires it to fail naming what was expected.
function(expect_caught_in tree name file line expected)
  set(roots "${SOURCE_DIR}/src" "${SOURCE_DIR}/sim" "${SOURCE_DIR}/tests/posix")
  set(trees src sim tests/posix)
  list(FIND trees "${tree}" at)
  get_filename_component(leaf "${tree}" NAME)
  set(copy "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${SOURCE_DIR}/${tree}" DESTINATION "${copy}")
  file(APPEND "${copy}/${leaf}/${file}" "${line}\n")
  list(REMOVE_AT roots ${at})
  list(INSERT roots ${at} "${copy}/${leaf}")
  execute_process(COMMAND "${check}" ${roots} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a tree with ${line} in ${tree}/${file}")
  endif()
  string(FIND "${err}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${name}: the check failed without naming \"${expected}\":\n${err}")
  endif()
  message(STATUS "${name}: caught: ${err}")
endfunction()

# The untouched tree passes, so what fails below is the added line.
execute_process(COMMAND "${check}" "${SOURCE_DIR}/src" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tree itself fails the include-order check")
endif()

expect_caught_in(src upward control/commands.cpp "#include \"driver/korvu_driver.h\""
  "src/control/commands.cpp:")
expect_caught_in(src sideways voices/voices.h "#include \"control/commands.h\""
  "voices may not include control/commands.h")
expect_caught_in(src platform-up platform/os_calls.cpp "#include \"util/text.h\""
  "platform may not include util/text.h")
expect_caught_in(src windows device/connection.cpp "#include <windows.h>"
  "only src/platform/win32/ includes windows.h")
expect_caught_in(src same-name driver/speech.cpp "// speech"
  "src/driver/speech.cpp: the name speech is also in src/device/")

expect_caught_in(sim sim-upward card/card_model.cpp "#include \"korvu_audio/renderer.h\""
  "sim/card/card_model.cpp:")
expect_caught_in(sim sim-language-up language/record.cpp "#include \"korvu_sim/card_model.h\""
  "language may not include korvu_sim/card_model.h")
expect_caught_in(sim sim-tool-below audio/renderer.cpp "#include \"korvu_host/cli.h\""
  "audio may not include korvu_host/cli.h")
expect_caught_in(sim sim-dl card/shim/exports.cpp "#include <dlfcn.h>"
  "only platform_*.cpp files and tests include dlfcn.h")
expect_caught_in(sim sim-not-beside host/show.cpp "#include \"nowhere.h\""
  "\"nowhere.h\" names no folder and is not beside the file")

# The POSIX port under tests/ is held to the platform rule: a copy of it that includes a folder above
# the platform layer, and one that includes windows.h, fail.
expect_caught_in(tests/posix port-up profile_reader.cpp "#include \"util/text.h\""
  "tests/posix/profile_reader.cpp:")
expect_caught_in(tests/posix port-windows profile_reader.cpp "#include <windows.h>"
  "only src/platform/win32/ includes windows.h")
