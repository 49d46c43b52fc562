#!/usr/bin/env bash
# Installs the release as a user would, in a fresh Wine prefix of its own, uses it through the
# tools archive, uninstalls it, and checks that the prefix is as it was.
#
#   tests/install/install_test.sh <dist-dir> <work-dir>
#
# <dist-dir> holds the archives and SHA256SUMS that make dist writes; <work-dir> is emptied and
# holds the prefix and everything else. The steps follow INSTALL.txt:
#   1. The archives are checked against SHA256SUMS, and the driver archive's files against its own.
#   2. The driver goes into a folder with spaces in its name, the screen reader's driver folder
#      C:\Program Files\Screen Reader\Drivers, with the sample vazaver.ini beside it; the tools go
#      into C:\vazaver-tools.
#   3. With no card library anywhere, korvu-host reports Open's status 122 with its message and
#      its exit status for a failed Open; its check names each folder searched and ends with its
#      status for no library, as a command prompt's echo %errorlevel% shows it.
#   4. about shows the version resource's fields and the two exports, and needs no card.
#   5. With the simulated card in the Windows system folder, where a card's installation puts its
#      library, korvu-host speaks through the installed driver and every marker comes back, and
#      the check passes with its marker.
#   6. The installed vazaver.ini, loaded before any Open, makes every getter that the README's list
#      of the keys names report the file's value; a copy with every value changed, loaded after
#      Open, does the same.
#   6b. Upgrading by hand twice, with INSTALL.txt's commands in a command prompt: the second time
#      a vazaver.jls.old from the first is there; each time the new driver is in place, the one
#      before it is vazaver.jls.old, and the check passes. Then the way back, as INSTALL.txt says.
#   (The archive check with PowerShell's Get-FileHash cannot run under Wine, which has no
#   PowerShell and a certutil that is a stub; sha256sum checks the same sums.)
#   7. The card leaves the system folder, the driver and the tools are removed as INSTALL.txt
#      says, and the prefix's files and registry are compared with those before step 2.
# The shipped driver's imports are also compared with tests/install/driver_imports.txt, and gdb
# must find the debug archive's file through the shipped driver's debug link.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <dist-dir> <work-dir>" >&2
  exit 2
fi
dist=$(cd "$1" && pwd)
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

source "$root/tests/wine_session.sh"

shopt -s nullglob
driver_zips=("$dist"/vazaver-*.zip)
shopt -u nullglob
driver_zip= debug_zip= tools_zip=
for zip in "${driver_zips[@]}"; do
  case $zip in
    *-tools-win32.zip) tools_zip=$zip ;;
    *-win32-debug.zip) debug_zip=$zip ;;
    *) driver_zip=$zip ;;
  esac
done
if [[ -z $driver_zip || -z $tools_zip || -z $debug_zip ]]; then
  echo "no release archives in $dist: run make dist first" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/unpacked"
use_prefix "$work/prefix"

# --- 1. Checksums -------------------------------------------------------------------------------
if (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then
  pass "the three archives match SHA256SUMS"
else
  fail "an archive does not match SHA256SUMS"
fi
(cd "$work/unpacked" && unzip -q "$driver_zip")
if (cd "$work/unpacked" && sha256sum --quiet -c SHA256SUMS); then
  pass "the driver archive's files match its SHA256SUMS"
else
  fail "a file of the driver archive does not match its SHA256SUMS"
fi
for file in vazaver.jls vazaver.ini INSTALL.txt CHANGES.txt SHA256SUMS; do
  [[ -f "$work/unpacked/$file" ]] || fail "the driver archive lacks $file"
done
if grep -q $'[^\r]$' "$work/unpacked/INSTALL.txt"; then
  fail "INSTALL.txt has lines without CRLF"
fi

# --- The fresh prefix, and what it holds before the install ------------------------------------
# Wine writes its registry when the session ends, so every look at the prefix comes after one.
# Every path with its type and mode, every file's checksum and the registry. Left out: the times
# Wine writes to every key and file header, and DriverDateData, which Wine's device setup sets to
# the current time at every start.
snapshot() {
  (
    cd "$WINEPREFIX"
    find . -path ./dosdevices -prune -o -printf '%y %m %p %l\n' | sort
    find . -path ./dosdevices -prune -o -type f ! -name '*.reg' -print0 | sort -z |
      xargs -0 sha256sum
    for reg in *.reg; do
      sed -e '/^#time=/d' -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^"DriverDateData"=/d' "$reg" |
        sed "s|^|$reg: |"
    done
  )
}
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT

start_session
end_session
# The first start leaves some of its registry to the second; look only after that.
start_session
drivers_win='C:\Program Files\Screen Reader\Drivers'
tools_win='C:\vazaver-tools'
system_win='C:\windows\system32'
# The screen reader's driver folder exists before the driver is installed.
wine cmd /c mkdir "$drivers_win" </dev/null >/dev/null 2>&1
drivers=$(unix "$drivers_win")
system=$(unix "$system_win")
tools=$(unix 'C:\')/vazaver-tools
end_session
snapshot >"$work/before.txt"
start_session

# --- 2. Install ---------------------------------------------------------------------------------
cp "$work/unpacked/vazaver.jls" "$work/unpacked/vazaver.ini" "$drivers/"
mkdir -p "$tools"
(cd "$tools" && unzip -q "$tools_zip")
driver_win="$drivers_win\\vazaver.jls"
ini_win="$drivers_win\\vazaver.ini"
host=(wine "$tools_win\\korvu-host.exe")
for file in korvu-host.exe korvu-trace.exe TOOLS.txt simulated-card/korvudll.dll \
  simulated-card/README.txt; do
  [[ -f "$tools/$file" ]] || fail "the tools archive lacks $file"
done
[[ ! -e "$tools/korvudll.dll" ]] || fail "the tools archive has a card library outside simulated-card/"

# Runs korvu-host with the arguments; its output (CR dropped) in $out, its exit status in $status.
run_host() {
  status=0
  out=$("${host[@]}" "$@" 2>&1 </dev/null) || status=$?
  out=$(tr -d '\r' <<<"$out")
}

# --- 3. No card anywhere ------------------------------------------------------------------------
[[ ! -e "$system/korvudll.dll" ]] || fail "the fresh prefix already has a korvudll.dll"
run_host "$driver_win" say "No card is installed."
if [[ $status -eq 7 ]] && grep -q 'korvu-host: Open failed with status 122 (korvudll.dll is not beside the driver, beside the host or in the system folder' <<<"$out"; then
  pass "no card: Open's 122, its message and exit status 7"
else
  fail "no card: expected exit status 7 and the 122 message, got $status:"$'\n'"$out"
fi

# The check, and its exit status as INSTALL.txt says to see it: echo %errorlevel% after it.
cat >"$work/check.bat" <<BAT
@echo off
"$tools_win\\korvu-host.exe" "$driver_win" check
echo exit status %errorlevel%
BAT
run_check() {
  out=$(wine cmd /c "$(winepath -w "$work/check.bat" 2>/dev/null)" 2>&1 </dev/null | tr -d '\r') || true
}
run_check
if grep -qx 'beside the driver, C:\\Program Files\\Screen Reader\\Drivers: no korvudll.dll here' <<<"$out" &&
  grep -qx 'beside the host program, C:\\vazaver-tools: no korvudll.dll here' <<<"$out" &&
  grep -qx 'in the system folder, C:\\windows\\system32: no korvudll.dll here' <<<"$out" &&
  grep -q '^verdict: no korvudll.dll in any folder the driver searches' <<<"$out" &&
  [[ $(tail -n 1 <<<"$out") == "exit status 14" ]]; then
  pass "no card: the check names the three folders searched, and echo %errorlevel% shows 14"
else
  fail "no card: the check should name the three folders and end with exit status 14, got:"$'\n'"$out"
fi

# --- 4. about -----------------------------------------------------------------------------------
release=${driver_zip##*/vazaver-}
release=${release%-win32.zip}
run_host "$driver_win" about
# The file version is the one the host reads; written here apart from the build's own.
expected_about=(
  "host: file version 3.0.0.6, product version $release.0"
  "host: FileDescription: Korvu speech card driver"
  "host: FileVersion: 3.0.0.6"
  "host: InternalName: vazaver"
  "host: OriginalFilename: vazaver.jls"
  "host: ProductName: vazaver"
  "host: ProductVersion: $release"
  "host: module name vazaver.jls"
  "host: export GetTTSInterface, ordinal 1"
  "host: export GetTTSInterfaceVersion, ordinal 2"
  "host: interface version 0x03000000 (GetTTSInterfaceVersion)"
)
about_ok=yes
[[ $status -eq 0 ]] || about_ok=no
for line in "${expected_about[@]}"; do
  grep -qxF "$line" <<<"$out" || about_ok=no
done
if grep -q 'Open' <<<"$out"; then
  about_ok=no
fi
if [[ $about_ok == yes ]]; then
  pass "about: the version fields and the exports, without Open"
else
  fail "about: expected exit status 0 and these lines, without any Open:"$'\n'"$(printf '%s\n' "${expected_about[@]}")"$'\n'"got $status:"$'\n'"$out"
fi

# --- 5. The simulated card in the system folder -------------------------------------------------
cp "$tools/simulated-card/korvudll.dll" "$system/korvudll.dll"
run_host --card-record 'C:\card.record' "$driver_win" \
  say "The driver is installed. It speaks through the card. Every marker comes back."
summary=$(tail -n 1 <<<"$out")
if [[ $status -eq 0 && $summary =~ ^([0-9]+)\ markers\ placed,\ ([0-9]+)\ reported, ]] &&
  [[ ${BASH_REMATCH[1]} -eq 3 && ${BASH_REMATCH[2]} -eq 3 ]]; then
  pass "card in the system folder: a spoken sentence, $summary"
else
  fail "card in the system folder: expected exit status 0 and 3 markers reported, got $status:"$'\n'"$out"
fi
rm -f "$(unix 'C:\card.record')"
run_check
if grep -qx 'in the system folder, C:\\windows\\system32: korvudll.dll found' <<<"$out" &&
  grep -q '^marker reported after [0-9.]* s$' <<<"$out" &&
  [[ $(tail -n 1 <<<"$out") == "exit status 0" ]]; then
  pass "card in the system folder: the check passes and reports its marker"
else
  fail "card in the system folder: the check should pass with its marker, got:"$'\n'"$out"
fi

# --- 6. The settings file -----------------------------------------------------------------------
# The value a getter reports, from korvu-host's info lines.
declare -A info_pattern=(
  [GetVoiceName]='^host: synth ".*", voice "([^"]*)", language'
  [GetLanguage]='^host: synth ".*", language "([^"]*)"$'
  [GetSpeed]='^host: speed ([0-9]+), volume'
  [GetVolume]='^host: speed [0-9]+, volume ([0-9]+),'
  [GetPitch]='^host: speed [0-9]+, volume [0-9]+, pitch ([0-9]+),'
  [GetPunctuation]=', punctuation ([0-9]+),'
  [GetUpperCasePitchIncrement]='upper-case pitch increment ([0-9]+)$'
  [GetSpeedIncrease]='; steps: speed ([0-9]+),'
  [GetPitchIncrease]='; steps: speed [0-9]+, pitch ([0-9]+),'
  [GetVolumeIncrease]='; steps: speed [0-9]+, pitch [0-9]+, volume ([0-9]+)$'
  [GetMinWordsInClause]='^host: words: in a clause ([0-9]+) to'
  [GetMaxWordsInClause]='^host: words: in a clause [0-9]+ to ([0-9]+),'
  [GetMaxIndexDiff]='max index difference ([0-9]+),'
  [GetWordsForceSpeak]='force speak ([0-9]+),'
  [GetWordsAverageLength]='average length ([0-9]+),'
  [GetWordsCapacity]='capacity ([0-9]+)$'
)
reported() {
  local getter=$1 block=$2 line
  while IFS= read -r line; do
    if [[ $line =~ ${info_pattern[$getter]} ]]; then
      printf '%s' "${BASH_REMATCH[1]}"
      return 0
    fi
  done <<<"$block"
  printf '(not shown)'
}
# key=getter lines for every key that the README's list of the keys says a getter reports. An
# entry begins "- `Key` in `[Section]`:" and runs on over indented lines.
awk '
  function flush(  name) {
    if (entry != "" && match(entry, /reported by `Get[A-Za-z]+`/)) {
      name = entry; sub(/^- `/, "", name); sub(/`.*/, "", name)
      print name "=" substr(entry, RSTART + 13, RLENGTH - 14)
    }
    entry = ""
  }
  $0 == "### The settings file'"'"'s keys" { inside = 1; next }
  inside && /^#/ { inside = 0 }
  !inside { next }
  /^- `/ { flush(); entry = $0; next }
  entry != "" && /^  / { line = $0; sub(/^ +/, " ", line); entry = entry line; next }
  { flush() }
  END { flush() }' "$root/README.md" >"$work/readme-getters.txt"
# getter=value lines for every key of an INI file that a getter reports, by the README's list.
stated() {
  tr -d '\r' <"$1" | awk -F= '
    NR == FNR { getter[$1] = $2; next }
    /^;/ || /^\[/ || /^$/ { next }
    { at = index($0, "="); key = substr($0, 1, at - 1)
      if (key in getter) print getter[key] "=" substr($0, at + 1) }' "$work/readme-getters.txt" -
}
# The same file with every value changed: numbers to others below 65,536, texts to other texts.
tr -d '\r' <"$drivers/vazaver.ini" | awk '
  /^;/ || /^\[/ || /^$/ { print; next }
  { n++; split($0, kv, "="); value = substr($0, length(kv[1]) + 2)
    if (value ~ /^[0-9]+$/) { value = (kv[1] == "UseInternalVoices") ? 0 : value + 1000 + n }
    else { value = "Changed " value }
    print kv[1] "=" value }' | sed 's/$/\r/' >"$work/changed.ini"
changed_win=$(winepath -w "$work/changed.ini" 2>/dev/null)
stated "$drivers/vazaver.ini" >"$work/stated-installed.txt"
stated "$work/changed.ini" >"$work/stated-changed.txt"
if [[ $(wc -l <"$work/stated-installed.txt") -ne ${#info_pattern[@]} ]]; then
  fail "the README's list of the keys gives $(wc -l <"$work/stated-installed.txt") of vazaver.ini's keys a getter; the test knows ${#info_pattern[@]}"
fi

# One process: the installed file before any Open, then Open, then the changed copy.
run_host "$driver_win" settings "$ini_win" heading before-open info open settings "$changed_win" \
  heading after-open info
before=$(sed -n '/^== before-open$/,/^== after-open$/p' <<<"$out")
after=$(sed -n '/^== after-open$/,$p' <<<"$out")
[[ $status -eq 0 ]] || fail "settings: korvu-host ended with status $status:"$'\n'"$out"
check_stated() {
  local file=$1 block=$2 what=$3 getter value got bad=0
  while IFS='=' read -r getter value; do
    got=$(reported "$getter" "$block")
    if [[ $got != "$value" ]]; then
      fail "$what: $getter reports '$got', the file states '$value'"
      bad=1
    fi
  done <"$file"
  [[ $bad -eq 1 ]] || pass "$what: every getter reports the file's value"
}
check_stated "$work/stated-installed.txt" "$before" "installed vazaver.ini before any Open"
check_stated "$work/stated-changed.txt" "$after" "changed copy after Open"

# --- 6b. Upgrading by hand, twice, and the way back --------------------------------------------
# INSTALL.txt's lines, typed in a command prompt in the driver folder; the new driver comes from
# the unpacked archive.
unpacked_win=$(winepath -w "$work/unpacked" 2>/dev/null)
cat >"$work/upgrade.bat" <<BAT
@echo off
cd /d "$drivers_win"
if exist vazaver.jls.old del vazaver.jls.old
ren vazaver.jls vazaver.jls.old
copy "$unpacked_win\\vazaver.jls" .
BAT
cat >"$work/back.bat" <<BAT
@echo off
cd /d "$drivers_win"
del vazaver.jls
ren vazaver.jls.old vazaver.jls
BAT
# Each "new" driver is told apart by a byte appended after its image, which the loader ignores.
for round in first second; do
  cp "$drivers/vazaver.jls" "$work/before-$round.jls"
  printf '%s' "$round" >>"$work/unpacked/vazaver.jls"
  wine cmd /c "$(winepath -w "$work/upgrade.bat" 2>/dev/null)" </dev/null >/dev/null 2>&1
  run_check
  if cmp -s "$drivers/vazaver.jls" "$work/unpacked/vazaver.jls" &&
    cmp -s "$drivers/vazaver.jls.old" "$work/before-$round.jls" &&
    [[ $(tail -n 1 <<<"$out") == "exit status 0" ]]; then
    pass "upgrading by hand, the $round time: the new driver in place, the one before it kept as vazaver.jls.old, the check passes"
  else
    fail "upgrading by hand, the $round time: expected the new driver, the old one as vazaver.jls.old and a passing check, got:"$'\n'"$(ls -l "$drivers")"$'\n'"$out"
  fi
done
wine cmd /c "$(winepath -w "$work/back.bat" 2>/dev/null)" </dev/null >/dev/null 2>&1
if cmp -s "$drivers/vazaver.jls" "$work/before-second.jls" && [[ ! -e "$drivers/vazaver.jls.old" ]]; then
  pass "the way back: the driver before the last upgrade is vazaver.jls again"
else
  fail "the way back: expected the driver before the last upgrade, got:"$'\n'"$(ls -l "$drivers")"
fi

# --- The shipped driver's imports, against driver_imports.txt ------------------------------------
imports=$(i686-w64-mingw32-objdump -p "$drivers/vazaver.jls" | awk '
  /^The Import Tables/ { inside = 1; next }
  /^The Export Tables/ || /^There is an export table/ { inside = 0 }
  inside && /DLL Name:/ { dll = $3; next }
  inside && dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll " " $3 }' |
  sort)
listed=$(sed -n 's/^- `\([A-Za-z0-9_]*\)` (\([A-Za-z0-9.]*\)).*/\2 \1/p' \
  "$root/tests/install/driver_imports.txt" | sort)
if [[ -n $imports && $imports == "$listed" ]]; then
  pass "the driver imports exactly the $(wc -l <<<"$imports") functions driver_imports.txt lists"
else
  fail "the driver's imports and driver_imports.txt differ (< imported, > listed):"$'\n'"$(diff <(echo "$imports") <(echo "$listed") | grep '^[<>]')"
fi

# --- The debug archive: a debugger finds it through the shipped driver's debug link -------------
mkdir -p "$work/debugger"
cp "$drivers/vazaver.jls" "$work/debugger/"
line_of() {
  gdb -nx -batch -ex 'info line GetTTSInterface' "$work/debugger/vazaver.jls" 2>&1 </dev/null |
    tail -n 1
}
without=$(line_of)
(cd "$work/debugger" && unzip -q "$debug_zip")
with=$(line_of)
if [[ $with =~ ^Line\ [0-9]+\ of\ \"src/ && $without != Line* ]]; then
  pass "gdb finds the debug information beside the shipped driver: $with"
else
  fail "the debug link: gdb said \"$without\" without the debug file and \"$with\" with it"
fi

# --- 7. Uninstall -------------------------------------------------------------------------------
rm -f "$system/korvudll.dll"  # the card's own uninstaller
rm -f "$drivers/vazaver.jls" "$drivers/vazaver.jls.old" "$drivers/vazaver.ini"
rm -rf "$tools"
end_session
snapshot >"$work/after.txt"
if diff -q "$work/before.txt" "$work/after.txt" >/dev/null; then
  pass "after uninstalling, the prefix's files and registry are as before"
else
  fail "the prefix differs after uninstalling (< before, > after):"$'\n'"$(diff "$work/before.txt" "$work/after.txt" | head -n 40)"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "install: every check passed"
