#!/usr/bin/env bash
# korvu-tap under Wine, as a user runs it, in a Wine prefix of its own (the system folder is
# changed here, which no other test may see):
#
#   tap_wine_test.sh <vazaver.jls> <tap korvudll.dll> <korvu-host.exe> <korvu-trace.exe>
#                    <simulated card folder> <work folder>
#
#   1. The simulated card in the system folder as the real card, the tap beside the driver:
#      korvu-host speaks, every marker comes back, and the tap's record in %TEMP%, named with the
#      date, time and process, is byte for byte the card's own record of the run; korvu-trace reads
#      both to the same trace, with and without --all.
#   2. The same run without the tap: the card's record is the same as with the tap; and with the
#      tap before a __stdcall card, the same again.
#   3. The card in a folder with a non-ASCII name, named in korvu-tap.ini (UTF-8) with the lowest
#      size bound: a long run speaks whole, the tap's record stops at the bound with its note, and
#      what it holds is the start of the card's record.
#   4. The tap refuses itself: copied into the system folder as the only library (the driver finds
#      it there), and named by its settings file. Open fails with 122, and the record says why.
#   5. A second tap in the system folder, a card that lacks an entry point, no card at all, a
#      relative CardFolder: Open fails with 122, the record says why, nothing hangs.
set -euo pipefail

if [[ $# -ne 6 ]]; then
  echo "usage: $0 <vazaver.jls> <tap> <korvu-host.exe> <korvu-trace.exe> <card folder> <work>" >&2
  exit 2
fi
driver=$1 tap=$2 host_exe=$3 trace_exe=$4 cards=$5 work=$6

root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/tests/wine_session.sh"

rm -rf "$work"
use_prefix "$work/prefix"
unset KORVU_SIM_RECORD KORVU_SIM_TRACE KORVU_SIM_CONTROL
start_session
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT

system=$(unix 'C:\windows\system32')
temp_win=$(wine cmd /c echo %TEMP% 2>/dev/null </dev/null | tr -d '\r')
temp=$(unix "$temp_win")
drivers=$(unix 'C:\Drivers')
tools=$(unix 'C:\Tools')
mkdir -p "$drivers" "$tools" "$temp"
cp "$driver" "$drivers/vazaver.jls"
cp "$host_exe" "$tools/korvu-host.exe"
cp "$trace_exe" "$tools/korvu-trace.exe"
driver_win='C:\Drivers\vazaver.jls'
[[ -d $system && -d $temp ]] || { echo "the prefix has no system or temporary folder" >&2; exit 1; }

# korvu-host with the arguments, bounded in time; output (CR dropped) in $out, status in $status.
run_host() {
  status=0
  out=$(timeout 120 wine 'C:\Tools\korvu-host.exe' "$@" 2>&1 </dev/null) || status=$?
  out=$(tr -d '\r' <<<"$out")
}
# korvu-trace on a Unix path; its output (CR dropped) in $trace_out, status in $trace_status.
run_trace() {
  trace_status=0
  trace_out=$(timeout 60 wine 'C:\Tools\korvu-trace.exe' "$@" 2>&1 </dev/null) || trace_status=$?
  trace_out=$(tr -d '\r' <<<"$trace_out")
}
# The tap's records in the temporary folder, one a line.
tap_records() { find "$temp" -maxdepth 1 -name 'korvu-tap-*.record' | sort; }
clear_records() { find "$temp" -maxdepth 1 -name 'korvu-tap-*.record' -delete; }
# The one record the last run left; fails the case when there is not exactly one.
the_record() {
  local records
  mapfile -t records < <(tap_records)
  if [[ ${#records[@]} -ne 1 ]]; then
    fail "$1: expected one tap record in %TEMP%, found ${#records[@]}"
    record=
    return 1
  fi
  record=${records[0]}
}
all_reported() {
  [[ $status -eq 0 && $(tail -n 1 <<<"$out") =~ ^([0-9]+)\ markers\ placed,\ ([0-9]+)\ reported, ]] &&
    [[ ${BASH_REMATCH[1]} -gt 0 && ${BASH_REMATCH[1]} -eq ${BASH_REMATCH[2]} ]]
}
open_failed() {
  [[ $status -eq 7 ]] && grep -q 'korvu-host: Open failed with status 122' <<<"$out"
}

text="The tap sits between the driver and the card. Each call goes on unchanged. The record keeps them all."

# --- 1. The tap beside the driver, the card in the system folder --------------------------------
cp "$cards/cdecl/korvudll.dll" "$system/korvudll.dll"
cp "$tap" "$drivers/korvudll.dll"
clear_records
run_host --card-record 'C:\card-with-tap.record' "$driver_win" say "$text"
if all_reported; then
  pass "with the tap: every marker comes back ($(tail -n 1 <<<"$out"))"
else
  fail "with the tap: expected exit status 0 and every marker, got $status:"$'\n'"$out"
fi
card_with_tap=$(unix 'C:\card-with-tap.record')
if the_record "with the tap"; then
  name=${record##*/}
  if [[ $name =~ ^korvu-tap-20[0-9]{6}-[0-9]{6}-[0-9]+\.record$ ]]; then
    pass "the record is %TEMP%\\$name"
  else
    fail "the record's name $name is not korvu-tap-YYYYMMDD-HHMMSS-<process>.record"
  fi
  if [[ -s $card_with_tap ]] && grep -qx 'load' "$record" && grep -qx 'unload' "$record" &&
    grep -q '^WriteByte ' "$record" && cmp -s "$card_with_tap" "$record"; then
    pass "the tap's record is the card's own, byte for byte ($(wc -l <"$record") lines)"
  else
    fail "the tap's record differs from the card's:"$'\n'"$(diff "$card_with_tap" "$record" | head -n 20)"
  fi
  for all in "" --all; do
    run_trace $all "$(winepath -w "$card_with_tap")"
    card_trace=$trace_out card_trace_status=$trace_status
    run_trace $all "$(winepath -w "$record")"
    if [[ $card_trace_status -eq 0 && $trace_status -eq 0 && -n $trace_out &&
      $trace_out == "$card_trace" ]] && grep -q '\[index 02\]' <<<"$trace_out"; then
      pass "korvu-trace ${all:-without --all}: the same trace of both records"
    else
      fail "korvu-trace ${all:-without --all}: the traces differ (status $card_trace_status, $trace_status):"$'\n'"$card_trace"$'\n'"---"$'\n'"$trace_out"
    fi
  done
  cp "$record" "$work/tap.record"
fi

# --- 2. The same run without the tap -----------------------------------------------------------
rm -f "$drivers/korvudll.dll"
clear_records
run_host --card-record 'C:\card-alone.record' "$driver_win" say "$text"
card_alone=$(unix 'C:\card-alone.record')
if all_reported && cmp -s "$card_alone" "$card_with_tap"; then
  pass "without the tap the card receives the same calls, byte for byte"
else
  fail "without the tap the card's record differs (status $status):"$'\n'"$(diff "$card_alone" "$card_with_tap" | head -n 20)"
fi
[[ -z $(tap_records) ]] || fail "a run without the tap left a tap record"

# The card library's convention is not known: a __stdcall card behind the tap works the same.
cp "$cards/stdcall/korvudll.dll" "$system/korvudll.dll"
cp "$tap" "$drivers/korvudll.dll"
clear_records
run_host --card-record 'C:\card-stdcall.record' "$driver_win" say "$text"
card_stdcall=$(unix 'C:\card-stdcall.record')
if all_reported && the_record "a __stdcall card" && cmp -s "$card_stdcall" "$record" &&
  cmp -s "$card_stdcall" "$card_alone"; then
  pass "a __stdcall card behind the tap: every marker, and the same records"
else
  fail "a __stdcall card behind the tap (status $status):"$'\n'"$out"
fi
rm -f "$drivers/korvudll.dll"
cp "$cards/cdecl/korvudll.dll" "$system/korvudll.dll"

# --- 3. A card folder named in the settings file, and the size bound -----------------------------
card_folder_win='C:\Kärtchen Ω'
card_folder=$(unix "$card_folder_win")
mkdir -p "$card_folder"
mv "$system/korvudll.dll" "$card_folder/korvudll.dll"
cp "$tap" "$drivers/korvudll.dll"
printf '; written by the test\r\n[Tap]\r\nCardFolder=%s\r\nRecordLimit=4096\r\n' \
  "$card_folder_win" >"$drivers/korvu-tap.ini"
long_text=""
for i in $(seq 1 30); do
  long_text+="Sentence number $i goes to the card whole. "
done
clear_records
run_host --card-record 'C:\card-long.record' "$driver_win" say "$long_text"
card_long=$(unix 'C:\card-long.record')
if all_reported; then
  pass "a card folder with a non-ASCII name from korvu-tap.ini: every marker ($(tail -n 1 <<<"$out"))"
else
  fail "card folder from korvu-tap.ini: expected every marker, got $status:"$'\n'"$out"
fi
if the_record "size bound"; then
  size=$(stat -c %s "$record")
  kept=$(head -n -1 "$record" | wc -c)
  last=$(tail -n 1 "$record")
  if ((size <= 4096 && size > 3000)) && (($(stat -c %s "$card_long") > 3 * 4096)) &&
    [[ $last == 'tap: the record stopped here at its size bound; the calls to the card went on' ]] &&
    cmp -s <(head -n -1 "$record") <(head -c "$kept" "$card_long"); then
    pass "the record stops at 4096 bytes ($size) with its note; the card went on to $(stat -c %s "$card_long")"
  else
    fail "size bound: record $size bytes, last line \"$last\", card record $(stat -c %s "$card_long") bytes"
  fi
  run_trace "$(winepath -w "$record")"
  if [[ $trace_status -eq 1 ]] && grep -q 'is not a record line: tap: the record stopped here' <<<"$trace_out"; then
    pass "korvu-trace shows where the record stopped"
  else
    fail "korvu-trace on the cut record: status $trace_status:"$'\n'"$trace_out"
  fi
fi
rm -f "$drivers/korvu-tap.ini"

# --- 4. The tap refuses itself ------------------------------------------------------------------
# reason_case <name> <pattern of the record's note> <korvu-host arguments...>
reason_case() {
  local name=$1 pattern=$2
  shift 2
  clear_records
  run_host "$@"
  if ! open_failed; then
    fail "$name: expected Open's 122 and exit status 7, got $status:"$'\n'"$out"
    return
  fi
  the_record "$name" || return
  if grep -q "$pattern" "$record" && ! grep -qvx 'tap: .*' "$record"; then
    pass "$name: Open fails with 122; the record says: $(head -n 1 "$record")"
  else
    fail "$name: the record lacks \"$pattern\":"$'\n'"$(cat "$record")"
  fi
}
rm -f "$drivers/korvudll.dll"
cp "$tap" "$system/korvudll.dll"
reason_case "the tap as the only library, in the system folder" \
  '^tap: C:\\windows\\system32\\korvudll.dll is this tap itself, not the card.s library; no card is used' \
  "$driver_win" say "Nothing is spoken."
cp "$tap" "$drivers/korvudll.dll"
printf '[Tap]\nCardFolder=C:\\Drivers\\\n' >"$drivers/korvu-tap.ini"
reason_case "korvu-tap.ini naming the tap's own folder" \
  '^tap: C:\\Drivers\\korvudll.dll is this tap itself' "$driver_win" say "Nothing is spoken."
rm -f "$drivers/korvu-tap.ini"

# --- 5. Other libraries that cannot be used ---------------------------------------------------
# The system folder holds another copy of the tap (a file of its own, so not this tap itself).
reason_case "a second tap in the system folder" \
  '^tap: C:\\windows\\system32\\korvudll.dll is another korvu-tap' "$driver_win" say "Nothing."
rm -f "$system/korvudll.dll"
reason_case "no card library" '^tap: there is no card library at C:\\windows\\system32\\korvudll.dll' \
  "$driver_win" say "Nothing."
mkdir -p "$(unix 'C:\NoRead')"
cp "$cards/no-KORVU_ReadByte/korvudll.dll" "$(unix 'C:\NoRead')/korvudll.dll"
printf '[Tap]\nCardFolder=C:\\NoRead\n' >"$drivers/korvu-tap.ini"
reason_case "a card without KORVU_ReadByte" \
  '^tap: the card library C:\\NoRead\\korvudll.dll lacks KORVU_ReadByte;' "$driver_win" say "Nothing."
printf '[Tap]\nCardFolder=NoRead\n' >"$drivers/korvu-tap.ini"
reason_case "a relative CardFolder" \
  '^tap: korvu-tap.ini line 2: CardFolder is not a full path: CardFolder=NoRead;' \
  "$driver_win" say "Nothing."
rm -f "$drivers/korvu-tap.ini"

if ((failures > 0)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "all passed"
