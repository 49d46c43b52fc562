# Runs of the korvu-host program, each checked by its exit status and by patterns its output
# must hold. Run as a script:
#   cmake -DLAUNCHER=<the emulator or ""> -DHOST=<korvu-host> -DDRIVER=<staged driver with card>
#         -DNOCARD=<staged driver alone> -DNOREAD=<staged driver, card without KORVU_ReadByte>
#         -DFAKES=<folder of fake drivers> -DDRIVER_FILE=<vazaver.jls|vazaver.so> -DWORK=<folder>
#         -P host_cli.cmake
# Every case runs, and the script fails at the end if any did not give what it should.

foreach(var HOST DRIVER NOCARD NOREAD FAKES DRIVER_FILE WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "host_cli.cmake needs -D${var}=...")
  endif()
endforeach()

# The cases choose the card's files and switches themselves.
unset(ENV{KORVU_SIM_TRACE})
unset(ENV{KORVU_SIM_RECORD})
unset(ENV{KORVU_SIM_CONTROL})

set(work "${WORK}/cli")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/not-a-driver.jls" "This is text, not a library.\n")
file(WRITE "${work}/unusable.control" "vxd_status=0\n")
# Three lines to speak, with a Windows line end and a blank line that is skipped.
file(WRITE "${work}/lines.txt" "The first line.\r\nThe second line\n\n   \nAnd the third.\n")

file(WRITE "${work}/settings.ini"
  "[DefaultValues]\nSpeed=3\nVoiceName=Kit\n[General]\nSpeedIncrease=2\nWordsCapacity=70\n")

include("${CMAKE_CURRENT_LIST_DIR}/host_case.cmake")

set(card --card-trace "${work}/card.trace" --card-record "${work}/card.record")

# The typical utterance: speed 7 and marker 12 before the words. The card shows what it received,
# the host one callback with its value, and the record holds as many bytes as were sent.
host_case(typical-utterance EXIT 0
  ARGS ${card} "${DRIVER}" speed 7 marker 12 words "Hello world" speak wait
  OUT "card: \\[reset\\] \\[init 6B\\] <end>\n"
      "host: SpeedCommand\\(7\\) = \\[speed 7\\]\n"
      "card: \\[speed 7\\] \\[index 12\\] Hello world <end>\n"
      "host: index 12 \\(callback value 4242\\)\n"
      "the card received 25 bytes: 19 from the host, 6 from Open\n"
      "\n1 marker placed, 1 reported, 19 bytes sent\n$"
  NOT_OUT "index [^1]")

# A file, a marker after each line that holds something, each line a text of its own.
host_case(file-lines EXIT 0
  ARGS ${card} "${DRIVER}" file "${work}/lines.txt"
  OUT "card: The first line. \\[index 00\\] <end>\n"
      "card: The second line \\[index 01\\] <end>\n"
      "card: And the third. \\[index 02\\] <end>\n"
      "host: index 2 "
      "\n3 markers placed, 3 reported, [0-9]+ bytes sent\n$")

# Two voices, one chosen by its place in the list, pitch and speed by a voice's name and by bound.
host_case(voices-by-name-and-number EXIT 0
  ARGS -q "${DRIVER}" voice 1 pitch kit speed max say "One. Two." voice paul speed 3 say "Three."
  OUT "host: index 1 \\(callback value 4242\\)\n"
      "host: index 2 \\(callback value 4242\\)\n"
      "\n3 markers placed, 3 reported, [0-9]+ bytes sent\n$"
  NOT_OUT "host: VoiceCommand")
host_case(voice-commentary EXIT 0
  ARGS ${card} "${DRIVER}" voice 1 pitch kit speed max volume min speak
  OUT "host: VoiceCommand\\(\"VADER\"\\) = \\[voice 1\\]\n"
      "host: PitchCommand\\(60\\) = \\[pitch 60\\]\n"
      "host: SpeedCommand\\(9\\) = \\[speed 9\\]\n"
      "host: VolumeCommand\\(0\\) = \\[volume 0\\]\n"
      "card: \\[voice 1\\] \\[pitch 60\\] \\[speed 9\\] \\[volume 0\\] <end>\n")

# A stop in the middle: the markers the card had not reached are dropped, numbering goes on.
host_case(stop-in-the-middle EXIT 0
  ARGS ${card} "${DRIVER}"
       queue "One two three four five. Six seven eight nine ten. Eleven twelve. Thirteen."
       poll 12 stop say "After the stop."
  OUT "host: index 0 \\(callback value 4242\\)\n"
      "card: \\[stop\\]\n"
      "host: stop dropped 3 markers: 1 to 3\n"
      "card: After the stop. \\[index 01\\] <end>\n"
      "host: index 1 \\(callback value 4242\\)\n"
      "\n5 markers placed, 2 reported, [0-9]+ bytes sent\n$")

# Pause: waiting ends after the bounded polls with the markers still out; resume lets them come.
host_case(pause-and-resume EXIT 0
  ARGS ${card} --quiet-polls 50 "${DRIVER}" queue "One. Two." pause wait resume wait
  OUT "card: \\[pause\\]\n"
      "host: 2 markers not reported after 50 polls without a report: 0 to 1\n"
      "card: \\[resume\\]\n"
      "host: index 0 [^\n]*\nhost: index 1 "
      "\n2 markers placed, 2 reported, [0-9]+ bytes sent\n$")

# The state before Open (all zero and empty) and after it, the voice list and the builders.
host_case(state-voices-commands EXIT 0
  ARGS "${DRIVER}" info open info voices commands
  OUT "host: interface version 0x03000000 \\(GetTTSInterfaceVersion\\), 0x03000000"
      "host: synth \"\", voice \"\", language \"\"\nhost: speed 0, volume 0, pitch 0"
      "host: synth \"Korvu\", voice \"Paul\", language \"English\"\nhost: speed 5, volume 6, pitch 50"
      "host: bounds: speed 0 to 9, pitch 0 to 99, volume 0 to 9"
      "host: 8 voices\n"
      "host:   7  ROBERT  \\^A7O  speed 5, volume 6, pitch 50\n"
      "host: SpeedCommand\\(7\\) +\\^A7S +01 37 53 +\\[speed 7\\]\n"
      "host: IndexCommand\\(123\\) +\\^A23I +01 32 33 49 +\\[index 23\\]\n"
      "host: VoiceCommand\\(\"nobody\"\\) +\\(empty\\)\n")

# The registered value comes back in every callback, whatever it is; RaiseIndex reaches it too.
host_case(callback-value EXIT 0
  ARGS -q --callback-value -7 "${DRIVER}" say "One. Two." raise 99
  OUT "host: index 0 \\(callback value -7\\)\n"
      "host: index 1 \\(callback value -7\\)\n"
      "host: index 99 \\(callback value -7; raised\\)\n"
      "host: RaiseIndex\\(99\\) returned 3\n")

# The settings file, by the full path the host gives it, replaces what Open set.
host_case(settings-file EXIT 0
  ARGS -q "${DRIVER}" settings "${work}/settings.ini" info
  OUT "host: synth \"Korvu\", voice \"Kit\", language \"English\"\nhost: speed 3, volume 6, pitch 50"
      "steps: speed 2, pitch 1, volume 1\n"
      ", capacity 70\n")

host_case(help EXIT 0 ARGS --help OUT "^usage: korvu-host" "\n  say TEXT ")

# The error exits.
host_case(usage-no-driver EXIT 2 ARGS ERR "no driver given")
host_case(usage-unknown-step EXIT 2 ARGS "${DRIVER}" sing ERR "unknown step \"sing\"")
host_case(usage-bad-number EXIT 2 ARGS "${DRIVER}" poll many ERR "step poll takes")
host_case(usage-bad-option EXIT 2 ARGS --loud "${DRIVER}" ERR "unknown option --loud")
host_case(driver-missing EXIT 3
  ARGS "${work}/nothing-here/${DRIVER_FILE}"
  ERR "cannot load the driver [^\n]*nothing-here")
host_case(driver-not-a-library EXIT 3
  ARGS "${work}/not-a-driver.jls"
  ERR "cannot load the driver [^\n]*not-a-driver.jls")
host_case(export-interface-missing EXIT 4
  ARGS "${FAKES}/no-interface/${DRIVER_FILE}"
  ERR "it does not export GetTTSInterface\n")
host_case(export-version-missing EXIT 4
  ARGS "${FAKES}/no-version/${DRIVER_FILE}"
  ERR "it does not export GetTTSInterfaceVersion\n")
host_case(wrong-version EXIT 5
  ARGS "${FAKES}/old-version/${DRIVER_FILE}"
  ERR "speaks interface version 0x02000000; this host speaks 0x03000000")
host_case(no-object EXIT 6
  ARGS "${FAKES}/no-object/${DRIVER_FILE}"
  ERR "GetTTSInterface returned 1 and no driver object")
host_case(open-without-card EXIT 7
  ARGS "${NOCARD}" say "Hello."
  ERR "Open failed with status 122"
  NOT_OUT "placed, ")
host_case(open-card-lacks-entry EXIT 7 ARGS "${NOREAD}" ERR "Open failed with status 122")
host_case(open-card-unusable EXIT 7
  CONTROL "${work}/unusable.control"
  ARGS "${DRIVER}" ERR "Open failed with status 122")
host_case(explicit-open-fails EXIT 7 ARGS "${NOCARD}" info open ERR "Open failed with status 122")
host_case(speak-before-open EXIT 8
  ARGS "${DRIVER}" say "Too early." open
  ERR "Speak returned status 122")

# Files that steps read are looked at before the driver is loaded: the card's record stays empty
# and the host makes no driver call at all.
file(MAKE_DIRECTORY "${work}/a-folder.ini")
foreach(refused
    "unreadable-file|file;${work}/absent.txt|step file [^\n]*absent.txt cannot work: there is no file [^\n]*absent.txt\n"
    "file-is-a-folder|file;${work}|step file [^\n]* cannot work: [^\n]* is a folder\n"
    "settings-file-missing|settings;${work}/absent.ini|step settings [^\n]*absent.ini cannot work: there is no file [^\n]*absent.ini\n"
    "settings-file-a-folder|settings;${work}/a-folder.ini|step settings [^\n]*a-folder.ini cannot work: [^\n]*a-folder.ini is a folder\n")
  string(REPLACE "|" ";" fields "${refused}")
  list(GET fields 0 name)
  list(SUBLIST fields 1 2 step)
  list(GET fields 3 message)
  file(REMOVE "${work}/refused.record")
  host_case(${name} EXIT 2
    ARGS --card-record "${work}/refused.record" "${DRIVER}" say "Before." ${step} say "After."
    ERR "${message}"
    NOT_OUT "SetIndexCallback" "Open" "Speak" "LoadSettings")
  set(refused_record "")
  if(EXISTS "${work}/refused.record")
    file(READ "${work}/refused.record" refused_record)
  endif()
  if(NOT refused_record STREQUAL "")
    message("FAIL ${name}: the card was loaded before the step was refused")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Steps that name a voice are checked against what the driver has after Open, before any step
# runs: nothing is spoken, and the host's own Open and Close are shown. An unknown voice names the
# voices there are; a value that is none says what the step takes, with the driver's bounds.
set(voice_list "Paul, VADER, JIMMY, MIKE, DAVE, Kit, RANDY, ROBERT")
foreach(refused
    "no-such-voice|voice;8|step voice 8 cannot work: there is no voice 8: the driver lists 8 voices \\(${voice_list}\\)"
    "unknown-voice-name|voice;darth|step voice darth cannot work: no voice is called \"darth\"; the voices are ${voice_list}\n"
    "speed-not-a-value|speed;fast|step speed fast cannot work: speed takes a number \\(the driver's speed runs from 0 to 9\\), min, max or a voice's name; \"fast\" is none of them \\(the voices are ${voice_list}\\)"
    "pitch-not-a-value|pitch;high|step pitch high cannot work: pitch takes a number \\(the driver's pitch runs from 0 to 99\\), min, max or a voice's name"
    "volume-not-a-value|volume;loud|step volume loud cannot work: volume takes a number \\(the driver's volume runs from 0 to 9\\)")
  string(REPLACE "|" ";" fields "${refused}")
  list(GET fields 0 name)
  list(SUBLIST fields 1 2 step)
  list(GET fields 3 message)
  host_case(${name} EXIT 2
    ARGS "${DRIVER}" say "Before." ${step} say "After."
    OUT "host: Open: status 0 \\(by the host itself: no step opens\\)\n"
        "host: Close: status 0 \\(by the host itself: the steps cannot all work\\)\n"
    ERR "${message}"
    NOT_OUT "Speak")
endforeach()

# Every driver call is shown, the host's own Open and Close among them, and nothing is called
# before Open that the steps do not ask for: the getters before Open see a driver without voices.
host_case(no-hidden-calls EXIT 0
  ARGS "${DRIVER}" info open voice kit pitch kit say "Hi."
  OUT "host: SetIndexCallback: value 4242, status 0\nhost: interface version "
      "blank text \"\", voices 0, languages 0\nhost: Open: status 0\n"
      "host: VoiceCommand\\(\"kit\"\\) = \\[voice 5\\]\n"
      "host: Close: status 0 \\(by the host itself, at the end\\)\nhost: SetIndexCallback: none, status 0\n"
  NOT_OUT "LoadInternalVoices")
# A voice step before the explicit open fails as it runs: the driver has no voices yet. One after
# it is checked right after that Open, before the steps behind it run.
host_case(voice-before-open EXIT 8
  ARGS -q "${DRIVER}" voice kit open
  ERR "no voice is called \"kit\"; the voices are none\n")
host_case(voice-after-explicit-open EXIT 2
  ARGS "${DRIVER}" open say "Before." voice darth
  ERR "step voice darth cannot work: no voice is called \"darth\""
  NOT_OUT "Speak")

# Input refused with the reason, before the driver is loaded.
file(MAKE_DIRECTORY "${work}/Screen Reader")
file(WRITE "${work}/Screen Reader/${DRIVER_FILE}" "not a driver, only its name\n")
file(WRITE "${work}/my notes.txt" "A line.\n")
host_case(usage-poll-negative EXIT 2 ARGS "${DRIVER}" poll -5
  ERR "step poll takes a count from 0 to 1000000, not \"-5\"")
host_case(usage-option-after-driver EXIT 2 ARGS "${DRIVER}" -q say "Hi."
  ERR "\"-q\" stands after DRIVER, and options come first: korvu-host \\[OPTION...\\] DRIVER")
host_case(usage-driver-path-unquoted EXIT 2
  ARGS "${work}/Screen" "Reader/${DRIVER_FILE}" about
  ERR "unknown step \"Reader/${DRIVER_FILE}\": the path \"[^\n]*Screen Reader/${DRIVER_FILE}\" holds spaces and was not quoted[^\n]*; put it in quotes")
host_case(usage-file-path-unquoted EXIT 2
  ARGS "${DRIVER}" file "${work}/my" "notes.txt"
  ERR "the path \"[^\n]*my notes.txt\" holds spaces and was not quoted")
host_case(usage-driver-path-no-file EXIT 2
  ARGS "${work}/Program" "Files/${DRIVER_FILE}" about
  ERR "the driver was taken to be \"[^\n]*Program\", which is no file: a path that holds spaces must be in quotes")

# A card whose reads never report: the markers placed are not reported, which is the exit status
# for a marker count that is not what the host expected, and the summary says which are missing.
file(WRITE "${work}/silent.control" "read_script=\n")
host_case(markers-never-reported EXIT 1
  CONTROL "${work}/silent.control"
  ARGS -q --quiet-polls 20 "${DRIVER}" say "One. Two."
  OUT "\n2 markers placed, 0 reported, [0-9]+ bytes sent; not reported: markers 0 to 1\n$"
  ERR "2 markers placed and never reported: 0 to 1\n")
# A stop drops markers on purpose: those are not missing.
host_case(stop-drops-are-not-missing EXIT 0
  CONTROL "${work}/silent.control"
  ARGS -q --quiet-polls 20 "${DRIVER}" queue "One. Two." stop
  OUT "host: stop dropped 2 markers: 0 to 1\n"
      "\n2 markers placed, 0 reported, [0-9]+ bytes sent\n$")

# The card's files: a regular file, new or existing, or - for standard output (never read back);
# anything else is refused with the reason before the driver is loaded.
if(DRIVER_FILE STREQUAL "vazaver.so")
  set(file_cases
    "trace-to-own-output|--card-trace|/dev/stdout|/dev/stdout is a pipe, not a regular file"
    "record-from-zero|--card-record|/dev/zero|/dev/zero is a device, not a regular file"
    "trace-to-full|--card-trace|/dev/full|/dev/full is a device, not a regular file"
    "record-to-folder|--card-record|${work}|is a folder, not a regular file")
else()
  set(file_cases
    "trace-to-nul-device|--card-trace|NUL|NUL is a device or a pipe, not a regular file"
    "record-to-folder|--card-record|${work}|is a folder, not a regular file")
endif()
foreach(refused IN LISTS file_cases)
  string(REPLACE "|" ";" fields "${refused}")
  list(GET fields 0 name)
  list(GET fields 1 option_name)
  list(GET fields 2 target)
  list(GET fields 3 message)
  host_case(${name} EXIT 2
    ARGS ${option_name} "${target}" "${DRIVER}" say "Hello."
    ERR "${option_name} takes a regular file \\(new or existing\\) or - for standard output: [^\n]*${message}\n"
    NOT_OUT "SetIndexCallback")
endforeach()
host_case(trace-and-record-one-file EXIT 2
  ARGS --card-trace "${work}/both" --card-record "${work}/both" "${DRIVER}" say "Hello."
  ERR "--card-trace and --card-record name the same file")
host_case(record-to-standard-output EXIT 0
  ARGS --card-record - "${DRIVER}" say "Hello."
  OUT "\nWriteByte 72\n"
      "host: the card's record went to standard output; the host does not read it back\n"
      "\n1 marker placed, 1 reported, 11 bytes sent\n$")
# A NUL in a line would end the text there: the line is refused with its number.
file(WRITE "${work}/zero-byte.txt" "A first line.\nA second\n")
file(READ "${work}/zero-byte.txt" nul_hex HEX)
string(REPLACE "7365636f6e64" "7365630064" nul_hex "${nul_hex}")  # "second" -> "sec\0d"
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" nul_escaped "${nul_hex}")
execute_process(COMMAND printf "${nul_escaped}" OUTPUT_FILE "${work}/zero-byte.txt")
host_case(file-line-with-nul EXIT 8
  ARGS -q "${DRIVER}" file "${work}/zero-byte.txt"
  ERR "line 2 of [^\n]*zero-byte.txt holds a NUL byte")

# Windows names: a driver in a folder named outside the ANSI code page loads from there, never
# from the folder its ANSI look-alike names, which holds another driver (one of an old interface
# version). A settings file or card file there has no exact 8-bit form for the driver and the card,
# and is refused with that reason.
if(DRIVER_FILE STREQUAL "vazaver.jls")
  string(ASCII 206 169 omega_bytes)  # the UTF-8 bytes of a Greek capital omega
  set(omega "${work}/${omega_bytes}mega")
  get_filename_component(stage "${DRIVER}" DIRECTORY)
  file(MAKE_DIRECTORY "${omega}" "${work}/Omega")
  file(COPY "${DRIVER}" "${stage}/korvudll.dll" DESTINATION "${omega}")
  file(COPY "${FAKES}/old-version/${DRIVER_FILE}" DESTINATION "${work}/Omega")
  file(WRITE "${omega}/settings.ini" "[DefaultValues]\nSpeed=3\n")
  file(WRITE "${work}/Omega/settings.ini" "[DefaultValues]\nSpeed=8\n")
  host_case(look-alike-folder-driver EXIT 0
    ARGS --card-trace "${work}/omega.trace" "${omega}/${DRIVER_FILE}" say "Hello."
    OUT "host: driver [^\n]*${omega_bytes}mega[/\\\\]${DRIVER_FILE}\n"
        "card: Hello. \\[index 00\\] <end>\n"
        "\n1 marker placed, 1 reported, 11 bytes sent\n$"
    NOT_OUT "interface version 0x02000000")
  host_case(look-alike-folder-settings EXIT 2
    ARGS "${omega}/${DRIVER_FILE}" settings "${omega}/settings.ini" info
    ERR "the driver takes the settings file's path in 8-bit form, and the ANSI code page has no exact form of [^\n]*settings.ini"
    NOT_OUT "LoadSettings" "speed 8")
  host_case(look-alike-folder-trace EXIT 2
    ARGS --card-trace "${omega}/card.trace" "${DRIVER}" say "Hello."
    ERR "--card-trace [^\n]*card.trace: the simulated card opens its files by 8-bit names, and the ANSI code page has no exact form of this one")
endif()

# Output that cannot be written ends the run with the reason.
if(DRIVER_FILE STREQUAL "vazaver.so")
  execute_process(
    COMMAND ${LAUNCHER} "${HOST}" "${DRIVER}" say "Hello."
    RESULT_VARIABLE status
    OUTPUT_FILE /dev/full
    ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT status STREQUAL "8" OR NOT err MATCHES "cannot write the output: ")
    message("FAIL output-to-full-disk: exit status ${status}, error output:\n${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok   output-to-full-disk")
  endif()
endif()

# Marker numbers: 0 to 99, since the card carries two digits and the driver rebuilds the running
# number from them; more is refused at once with the reason.
host_case(marker-above-99 EXIT 2
  ARGS "${DRIVER}" marker 150 words "One" marker 250 speak wait
  ERR "step marker takes a number from 0 to 99, not \"150\": the card's marker carries two digits")
host_case(marker-99-and-after EXIT 0
  ARGS -q "${DRIVER}" marker 99 words "One." marker 0 words "Two." speak wait
  OUT "host: index 99 \\(callback value 4242\\)\nhost: index 100 \\(callback value 4242; marker 0\\)\n"
      "\n2 markers placed, 2 reported, [0-9]+ bytes sent\n$")

# The summary counts as the lines above it do: a report of no marker placed is not "reported".
file(WRITE "${work}/script.control" "read_script=5\n")
host_case(summary-counts-stray-reports EXIT 1
  CONTROL "${work}/script.control"
  ARGS -q "${DRIVER}" poll 3
  OUT "host: index 5 \\(callback value 4242; not a marker placed\\)\n"
      "\n0 markers placed, 0 reported, 1 report of no marker placed, 0 bytes sent\n$")

# Singular where there is one.
host_case(plurals EXIT 0
  ARGS -q "${DRIVER}" stop
  OUT "^0 markers placed, 0 reported, 1 byte sent\n$")

# defaults: what the getters report after a settings file, as commands in the text.
host_case(defaults-after-settings EXIT 0
  ARGS ${card} "${DRIVER}" settings "${work}/settings.ini" defaults words "Hello" speak
  OUT "host: VoiceCommand\\(\"Kit\"\\) = \\[voice 5\\]\n"
      "host: SpeedCommand\\(3\\) = \\[speed 3\\]\n"
      "card: \\[voice 5\\] \\[speed 3\\] \\[pitch 50\\] \\[volume 6\\] Hello <end>\n")

# --audio: natively, each marker the audio reaches is printed with its time even when quiet; the
# Windows tools have no audio and say so.
if(DRIVER_FILE STREQUAL "vazaver.jls")
  host_case(audio-not-in-windows-build EXIT 8
    ARGS -q --audio "${work}/cli.wav" "${DRIVER}" say "Hello."
    ERR "this build has no audio: --audio needs eSpeak NG")
else()
  host_case(audio-markers-even-when-quiet EXIT 0
    ARGS -q --audio "${work}/cli.wav" "${DRIVER}" say "Hello. World."
    OUT "^card: marker 0 at 0\\.[0-9][0-9][0-9] s\nhost: index 0 [^\n]*\ncard: marker 1 at [0-9.]+ s\n"
        "host: wrote [^\n]*cli.wav, [0-9]+\\.[0-9][0-9][0-9] s of audio\n")
endif()

# The check walks the Windows driver's card search (host_check.cmake runs it under Wine); the
# native build holds none and says so.
if(DRIVER_FILE STREQUAL "vazaver.so")
  host_case(check-needs-the-windows-tools EXIT 2
    ARGS "${DRIVER}" check
    ERR "check walks the Windows driver's card search")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} korvu-host cases failed")
endif()
