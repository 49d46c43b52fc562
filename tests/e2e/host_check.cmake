# Runs of `korvu-host DRIVER check`, one for each way the chain from the driver file to a spoken
# marker can break, each checked by its exit status and by the lines that name the cause. Every
# case lays out folders of its own under WORK/check, as a user's machine would hold them: the
# driver, and beside it whatever korvudll.dll the case is about. Run as a script under Wine:
#   cmake -DLAUNCHER=<the emulator> -DHOST=<korvu-host.exe> -DDRIVER=<vazaver.jls>
#         -DSIM=<folder of the simulated card's variants> -DNEEDY=<card importing korvuabsent.dll>
#         -DABSENT=<korvuabsent.dll> -DCARD64=<64-bit korvudll.dll, or "">
#         -DFAKES=<folder of fake drivers> -DENTRIES=<the seven entry points, comma-separated>
#         -DWORK=<folder> -P host_check.cmake
# Every case runs, and the script fails at the end if any did not give what it should. The
# system folder of the prefix holds no korvudll.dll while this runs (the search test that puts
# one there runs alone).

foreach(var HOST DRIVER SIM NEEDY ABSENT FAKES ENTRIES WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "host_check.cmake needs -D${var}=...")
  endif()
endforeach()

unset(ENV{KORVU_SIM_TRACE})
unset(ENV{KORVU_SIM_RECORD})
unset(ENV{KORVU_SIM_CONTROL})

set(work "${WORK}/check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/program")  # the screen reader's folder: nothing in it
file(WRITE "${work}/unusable.control" "vxd_status=0\n")
file(WRITE "${work}/silent.control" "read_script=\n")

# A folder holding the driver and, when given, a card library under the card's name; extra files
# are copied beside them under their own names.
function(check_layout name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CARD;TEXT_CARD" "EXTRA")
  set(dir "${work}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${DRIVER}" "${dir}/vazaver.jls")
  if(arg_CARD)
    file(COPY_FILE "${arg_CARD}" "${dir}/korvudll.dll")
  endif()
  if(arg_TEXT_CARD)
    file(WRITE "${dir}/korvudll.dll" "${arg_TEXT_CARD}")
  endif()
  foreach(extra IN LISTS arg_EXTRA)
    file(COPY "${extra}" DESTINATION "${dir}")
  endforeach()
endfunction()

set(HOST_CASE_TIMEOUT 60)
include("${CMAKE_CURRENT_LIST_DIR}/host_case.cmake")

set(program --program-folder "${work}/program")
# The last line is the verdict, and nothing follows it.
set(verdict_last "\nverdict: [^\n]+\n$")

# The simulated card beside the driver: every link holds and the marker comes back.
check_layout(cdecl CARD "${SIM}/cdecl/korvudll.dll")
host_case(passes EXIT 0
  ARGS ${program} "${work}/cdecl/vazaver.jls" check
  OUT "\\\\cdecl\\\\vazaver.jls: there\n"
      "\nthe driver file is a 32-bit DLL\n"
      "\ndriver file version [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"
      "\ndriver product version [0-9]+\\.[0-9]+\\.[0-9]+\n"
      "\nbeside the driver, [^\n]*\\\\cdecl: korvudll.dll found\n"
      "\nbeside the host program, [^\n]*\\\\program: no korvudll.dll here\n"
      "\nin the system folder, C:\\\\windows\\\\system32: no korvudll.dll here\n"
      "\nKORVU_ReadyCheck: present\n"
      "\nKORVU_CheckVxdStatus answers 1: "
      "\nmarker reported after [0-9]+\\.[0-9][0-9] s\n"
      "\nClose returns 0\n"
      "\nverdict: the card speaks[^\n]*\n$"
  NOT_OUT "missing" "Stop sent")
check_layout(stdcall CARD "${SIM}/stdcall/korvudll.dll")
host_case(passes-stdcall EXIT 0
  ARGS ${program} "${work}/stdcall/vazaver.jls" check
  OUT "\nmarker reported after " "\nverdict: the card speaks")

# Without --program-folder the host program's folder is korvu-host's own.
get_filename_component(host_folder_name "${HOST}" DIRECTORY)
get_filename_component(host_folder_name "${host_folder_name}" NAME)
host_case(own-program-folder EXIT 0
  ARGS "${work}/cdecl/vazaver.jls" check
  OUT "\nbeside the host program, [^\n]*\\\\${host_folder_name}: no korvudll.dll here\n")

# A folder named outside the ANSI code page reads right: UTF-8, as the output is redirected.
check_layout("Ωmega" CARD "${SIM}/cdecl/korvudll.dll")
host_case(folder-outside-the-code-page EXIT 0
  ARGS ${program} "${work}/Ωmega/vazaver.jls" check
  OUT "\nbeside the driver, [^\n]*\\\\Ωmega: korvudll.dll found\n" "\nmarker reported after ")

# The driver file itself.
host_case(no-driver-file EXIT 10
  ARGS ${program} "${work}/nowhere/vazaver.jls" check
  OUT "nowhere\\\\vazaver.jls: not there\n" "${verdict_last}")
file(MAKE_DIRECTORY "${work}/text-driver")
file(WRITE "${work}/text-driver/vazaver.jls" "This is text, not a driver.\n")
host_case(driver-not-a-dll EXIT 11
  ARGS ${program} "${work}/text-driver/vazaver.jls" check
  OUT "\nthe driver file is not a DLL\n" "${verdict_last}")
host_case(driver-not-a-speech-driver EXIT 13
  ARGS ${program} "${FAKES}/no-interface/vazaver.jls" check
  OUT "\nthe driver file is a 32-bit DLL\n" "does not export GetTTSInterface\n" "${verdict_last}")

# No library anywhere: each of the three places says so.
check_layout(nocard)
host_case(no-library-anywhere EXIT 14
  ARGS ${program} "${work}/nocard/vazaver.jls" check
  OUT "\nbeside the driver, [^\n]*\\\\nocard: no korvudll.dll here\n"
      "\nbeside the host program, [^\n]*\\\\program: no korvudll.dll here\n"
      "\nin the system folder, C:\\\\windows\\\\system32: no korvudll.dll here\n"
      "\nverdict: no korvudll.dll in any folder the driver searches"
  NOT_OUT "Open returns")

# A text file named korvudll.dll.
check_layout(text-card TEXT_CARD "This is text, not the card's library.\n")
host_case(library-is-text EXIT 15
  ARGS ${program} "${work}/text-card/vazaver.jls" check
  OUT "\\\\text-card\\\\korvudll.dll does not load: "
      "\\\\text-card\\\\korvudll.dll is not a DLL: it has no program header\n"
      "\nverdict: the korvudll.dll found is not a DLL"
  NOT_OUT "KORVU_WriteByte")

# A 64-bit DLL.
if(CARD64)
  check_layout(card64 CARD "${CARD64}")
  host_case(library-is-64-bit EXIT 16
    ARGS ${program} "${work}/card64/vazaver.jls" check
    OUT "\\\\card64\\\\korvudll.dll is a 64-bit DLL; the driver is 32-bit and needs a 32-bit one\n"
        "\nverdict: the korvudll.dll found is a 64-bit DLL")
else()
  message("FAIL library-is-64-bit: no 64-bit fixture was built (clang and lld-link are needed)")
  math(EXPR failures "${failures} + 1")
endif()

# A DLL whose own import is missing, and the same with the import beside it: then it loads, and
# this fixture's card never reports a marker.
check_layout(needy CARD "${NEEDY}")
host_case(library-import-missing EXIT 17
  ARGS ${program} "${work}/needy/vazaver.jls" check
  OUT "\\\\needy\\\\korvudll.dll is a 32-bit DLL\n"
      "\\\\needy\\\\korvudll.dll needs korvuabsent.dll, which is neither beside it nor in the "
      "system folder\n"
      "\nverdict: the korvudll.dll found needs korvuabsent.dll, which is missing"
  NOT_OUT "needs KERNEL32" "needs msvcrt")
check_layout(needy-served CARD "${NEEDY}" EXTRA "${ABSENT}")
host_case(library-import-present EXIT 22
  ARGS --marker-seconds 1 ${program} "${work}/needy-served/vazaver.jls" check
  OUT "\\\\needy-served\\\\korvudll.dll loads\n" "\nno marker came back within 1 s\n"
      "\nStop sent, " "\nClose returns 0\n" "${verdict_last}")

# Each missing entry point, by name, and no other.
string(REPLACE "," ";" entries "${ENTRIES}")
foreach(entry IN LISTS entries)
  check_layout(no-${entry} CARD "${SIM}/no-${entry}/korvudll.dll")
  set(others "")
  foreach(other IN LISTS entries)
    if(NOT other STREQUAL entry)
      list(APPEND others "\n${other}: present\n")
    endif()
  endforeach()
  host_case(entry-missing-${entry} EXIT 19
    ARGS ${program} "${work}/no-${entry}/vazaver.jls" check
    OUT "\n${entry}: missing\n" ${others} "\nverdict: [^\n]*lacks ${entry}; "
    NOT_OUT "answers" "Open returns")
endforeach()

# The card's own check says the card cannot be used.
host_case(card-unusable EXIT 20 CONTROL "${work}/unusable.control"
  ARGS ${program} "${work}/cdecl/vazaver.jls" check
  OUT "\nKORVU_CheckVxdStatus answers 0: the card or its system driver cannot be used now\n"
      "\nverdict: the card's own check says the card cannot be used"
  NOT_OUT "Open returns")

# A card that never reports a marker: stopped, closed, and said.
host_case(no-marker EXIT 22 CONTROL "${work}/silent.control"
  ARGS --marker-seconds 1 ${program} "${work}/cdecl/vazaver.jls" check
  OUT "\nOpen returns 0\n" "\nno marker came back within 1 s\n" "\nStop sent, "
      "\nClose returns 0\n" "\nverdict: the card took the text but reported no marker")

# The driver passes over a library that does not load: a text file beside the driver, the card
# beside the program, here a copy of korvu-host in a folder with the card.
check_layout(passed-over TEXT_CARD "not a library\n")
file(MAKE_DIRECTORY "${work}/program-with-card")
file(COPY_FILE "${SIM}/cdecl/korvudll.dll" "${work}/program-with-card/korvudll.dll")
file(COPY_FILE "${HOST}" "${work}/program-with-card/korvu-host.exe")
set(host "${HOST}")
set(HOST "${work}/program-with-card/korvu-host.exe")
host_case(first-does-not-load EXIT 0
  ARGS "${work}/passed-over/vazaver.jls" check
  OUT "\nbeside the driver, [^\n]*\\\\passed-over: korvudll.dll found\n"
      "\nbeside the host program, [^\n]*\\\\program-with-card: korvudll.dll found\n"
      "\\\\passed-over\\\\korvudll.dll is not a DLL"
      "\\\\program-with-card\\\\korvudll.dll loads\n"
      "\nthe driver passes over the libraries that do not load and uses "
      "\nmarker reported after "
      "\nverdict: the card speaks")
set(HOST "${host}")
# The same card beside a screen reader's folder given by name: everything but the spoken test,
# which the driver loaded here cannot reach.
host_case(card-beside-the-screen-reader-only EXIT 23
  ARGS --program-folder "${work}/program-with-card" "${work}/passed-over/vazaver.jls" check
  OUT "\\\\program-with-card\\\\korvudll.dll loads\n"
      "\nKORVU_CheckVxdStatus answers 1: "
      "\nthe spoken test is left out: "
      "${verdict_last}"
  NOT_OUT "Open returns")

# The command line.
host_case(check-with-another-step EXIT 2
  ARGS "${work}/cdecl/vazaver.jls" check info)
host_case(marker-seconds-zero EXIT 2
  ARGS --marker-seconds 0 "${work}/cdecl/vazaver.jls" check)
host_case(program-folder-without-check EXIT 2
  ARGS ${program} "${work}/cdecl/vazaver.jls" info)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check cases failed")
endif()
