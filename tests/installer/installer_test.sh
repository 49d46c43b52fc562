#!/usr/bin/env bash
# Runs the setup program as an administrator deploys it and as a user upgrades with it, in a fresh
# Wine prefix of its own.
#
#   tests/installer/installer_test.sh <dist-dir> <work-dir> <installer-holder.exe>
#
# <dist-dir> holds what make dist writes; <work-dir> is emptied and holds the prefix and the rest.
# Two older builds are made from the release's files: the same driver with bytes of their own
# appended, each in a setup program of its own (tools/setup.sh), so that every file can be told
# from the others byte for byte. The cases, in this order:
#   1. /S without /D= and without an installation before: exit status 2, a reason in the log,
#      nothing installed.
#   2. /S /D= into a new folder without other drivers: exit status 0, the files byte for byte,
#      the list of installed programs' values; korvu-host about and say on the installed driver
#      with the simulated card.
#   3. Uninstall of it, run in place (_?=): exit status 0, the setup's files and registry key gone,
#      the user's own files there kept; the running uninstaller goes at the next start.
#   4. Upgrades in the screen reader's driver folder, with another driver and the user's
#      vazaver.ini in it: first older build, second older build, the release; each keeps the one
#      before as vazaver.jls.old, the user's files stay as they were.
#   5. Upgrades while another process holds vazaver.jls loaded, twice: the new driver is in place,
#      the held one is the backup and then moved aside, and the process goes on working.
#   6. A failed upgrade (the new file cannot be written): exit status 2, nothing changed.
#   7. Uninstall while the backup is held: the rest goes at once, the backup at the next start.
#   8. Install into a folder the setup makes, uninstalled with the list's quiet uninstall command
#      as it is (the uninstaller copies itself away and returns at once: waited for until the
#      folder is gone, at most 20 seconds).
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 <dist-dir> <work-dir> <installer-holder.exe>" >&2
  exit 2
fi
dist=$(cd "$1" && pwd)
work=$2
holder_exe=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

source "$root/tests/wine_session.sh"
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

shopt -s nullglob
setups=("$dist"/vazaver-*-win32-setup.exe)
tools_zips=("$dist"/vazaver-*-tools-win32.zip)
shopt -u nullglob
if [[ ${#setups[@]} -ne 1 || ${#tools_zips[@]} -ne 1 ]]; then
  echo "no setup program or tools archive in $dist: run make dist first" >&2
  exit 1
fi
setup_new=${setups[0]}
release=${setup_new##*/vazaver-}
release=${release%-win32-setup.exe}
driver_zip=$dist/vazaver-$release-win32.zip

rm -rf "$work"
mkdir -p "$work/release" "$work/old1" "$work/old2" "$work/prefix"
work=$(cd "$work" && pwd)
(cd "$work/release" && unzip -q "$driver_zip")

# The older builds: the release's files with the driver made different.
export SOURCE_DATE_EPOCH=1700000000
for n in 1 2; do
  cp "$work/release"/* "$work/old$n/"
  printf 'older build %s\n' "$n" >>"$work/old$n/vazaver.jls"
  "$root/tools/setup.sh" "$work/old$n" "0.9.$n" "$work/setup-old$n.exe"
done
new_jls=$work/release/vazaver.jls
old1_jls=$work/old1/vazaver.jls
old2_jls=$work/old2/vazaver.jls

use_prefix "$work/prefix"
# Ends the session as a restart does: files left for the next start are dealt with then.
restart() {
  end_session
  start_session
}
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
start_session
cp "$holder_exe" "$work/holder.exe"
holder_win=$(winepath -w "$work/holder.exe" 2>/dev/null)
temp=$(unix 'C:\users')/$(id -un)/Temp
[[ -d $temp ]] || temp=$(unix "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')")
log=$temp/vazaver-setup.log
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vazaver'

# run_setup <setup.exe> <arguments...>: the status in $status. The folder after /D= is given as
# words, as typed at a command prompt: quoted, it would not be /D= to the setup program.
run_setup() {
  local exe
  exe=$(winepath -w "$1" 2>/dev/null)
  shift
  status=0
  # shellcheck disable=SC2068
  wine "$exe" $@ </dev/null >/dev/null 2>&1 || status=$?
}
# reg_value <name>: the value of the setup's key in Windows' list of installed programs, or empty.
reg_value() {
  wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
same() { cmp -s "$1" "$2"; }
absent() { [[ ! -e $1 ]]; }
log_says() { [[ -f $log ]] && tr -d '\r' <"$log" | grep -qF "$1"; }

# --- 1. Silent, without a folder ----------------------------------------------------------------
rm -f "$log"
run_setup "$setup_new" /S
check "no /D= and no installation before: exit status 2 (got $status)" test "$status" -eq 2
check "no /D=: the log says to give the folder" log_says "No driver folder given"
check "no /D=: nothing in the list of installed programs" test -z "$(reg_value DisplayName)"

# --- 2. Silent install into a new folder --------------------------------------------------------
fresh_win='C:\Fresh Drivers'
fresh=$(unix "$fresh_win")
run_setup "$setup_new" /S "/D=$fresh_win"
check "silent install into a new folder: exit status 0 (got $status)" test "$status" -eq 0
check "the installed driver is the release's, byte for byte" same "$fresh/vazaver.jls" "$new_jls"
check "the sample settings file is vazaver-sample.ini, the archive's vazaver.ini" \
  same "$fresh/vazaver-sample.ini" "$work/release/vazaver.ini"
check "the notes are vazaver-INSTALL.txt and vazaver-CHANGES.txt" \
  eval 'same "$fresh/vazaver-INSTALL.txt" "$work/release/INSTALL.txt" && same "$fresh/vazaver-CHANGES.txt" "$work/release/CHANGES.txt"'
check "no vazaver.ini and no backup are written" \
  eval 'absent "$fresh/vazaver.ini" && absent "$fresh/vazaver.jls.old"'
check "the uninstaller is vazaver-uninstall.exe" test -f "$fresh/vazaver-uninstall.exe"
listed=$(ls "$fresh" | sort | tr '\n' ' ')
expected="vazaver-CHANGES.txt vazaver-INSTALL.txt vazaver-sample.ini vazaver-uninstall.exe vazaver.jls "
check "the folder holds exactly the setup's five files (got: $listed)" test "$listed" == "$expected"
check "listed as installed: name" test "$(reg_value DisplayName)" == "vazaver, Korvu speech card driver"
check "listed as installed: version $release" test "$(reg_value DisplayVersion)" == "$release"
check "listed as installed: folder" test "$(reg_value InstallLocation)" == "$fresh_win"
check "listed as installed: uninstall command" \
  test "$(reg_value UninstallString)" == "\"$fresh_win\\vazaver-uninstall.exe\""
check "listed as installed: quiet uninstall command" \
  test "$(reg_value QuietUninstallString)" == "\"$fresh_win\\vazaver-uninstall.exe\" /S"
size_kb=$(($(reg_value EstimatedSize)))
files_kb=$(($(cat "$fresh"/* | wc -c) / 1024))
check "listed as installed: size $size_kb KB for $files_kb KB of files" \
  test "$size_kb" -ge "$files_kb" -a "$size_kb" -le $((files_kb + 8))

mkdir -p "$work/tools"
(cd "$work/tools" && unzip -q "${tools_zips[0]}")
host=(wine "$(winepath -w "$work/tools/korvu-host.exe" 2>/dev/null)")
system=$(unix 'C:\windows\system32')
out=$("${host[@]}" "$fresh_win\\vazaver.jls" about 2>&1 </dev/null | tr -d '\r') && status=0 || status=$?
check "about on the installed driver: product version $release and the two exports" \
  eval '[[ $status -eq 0 ]] && grep -qxF "host: ProductVersion: $release" <<<"$out" &&
    grep -qxF "host: export GetTTSInterface, ordinal 1" <<<"$out" &&
    grep -qxF "host: export GetTTSInterfaceVersion, ordinal 2" <<<"$out"'
cp "$work/tools/simulated-card/korvudll.dll" "$system/korvudll.dll"
out=$("${host[@]}" "$fresh_win\\vazaver.jls" say "Installed by the setup program. It speaks." 2>&1 \
  </dev/null | tr -d '\r') && status=0 || status=$?
summary=$(tail -n 1 <<<"$out")
check "say on the installed driver with the simulated card: $summary" \
  eval '[[ $status -eq 0 && $summary =~ ^([0-9]+)\ markers\ placed,\ ([0-9]+)\ reported, ]] &&
    [[ ${BASH_REMATCH[1]} -ge 1 && ${BASH_REMATCH[1]} -eq ${BASH_REMATCH[2]} ]]'
rm -f "$system/korvudll.dll"

# --- 3. Uninstall, run in place -----------------------------------------------------------------
printf 'my own notes\r\n' >"$fresh/my notes.txt"
printf '[DefaultValues]\r\nSpeed=9\r\n' >"$fresh/vazaver.ini"
cp "$fresh/vazaver.ini" "$work/user.ini"
run_setup "$fresh/vazaver-uninstall.exe" /S "_?=$fresh_win"
check "uninstall in place: exit status 0 (got $status)" test "$status" -eq 0
check "uninstall: the driver, the sample and the notes are gone" eval \
  'absent "$fresh/vazaver.jls" && absent "$fresh/vazaver-sample.ini" && absent "$fresh/vazaver-INSTALL.txt" && absent "$fresh/vazaver-CHANGES.txt"'
check "uninstall: no longer in the list of installed programs" test -z "$(reg_value DisplayName)"
check "uninstall: the user's vazaver.ini and notes stay" \
  eval 'same "$fresh/vazaver.ini" "$work/user.ini" && test -f "$fresh/my notes.txt"'
restart
listed=$(ls "$fresh" | sort | tr '\n' ' ')
check "after a restart only the user's files are left (got: $listed)" \
  test "$listed" == "my notes.txt vazaver.ini "

# --- 4. Upgrades over older builds --------------------------------------------------------------
drivers_win='C:\Program Files\Screen Reader\Drivers'
drivers=$(unix 'C:\Program Files')/Screen\ Reader/Drivers
mkdir -p "$drivers"
printf 'another synthesizer driver\n' >"$drivers/other.jls"
cp "$drivers/other.jls" "$work/other.jls"
cp "$work/user.ini" "$drivers/vazaver.ini"
user_files_kept() { same "$drivers/vazaver.ini" "$work/user.ini" && same "$drivers/other.jls" "$work/other.jls"; }
run_setup "$work/setup-old1.exe" /S "/D=$drivers_win"
check "older build 1 installed: exit status 0, its driver, no backup" \
  eval '[[ $status -eq 0 ]] && same "$drivers/vazaver.jls" "$old1_jls" && absent "$drivers/vazaver.jls.old"'
run_setup "$work/setup-old2.exe" /S "/D=$drivers_win"
check "upgrade to older build 2: exit status 0, its driver, build 1 kept as vazaver.jls.old" \
  eval '[[ $status -eq 0 ]] && same "$drivers/vazaver.jls" "$old2_jls" && same "$drivers/vazaver.jls.old" "$old1_jls"'
run_setup "$setup_new" /S "/D=$drivers_win"
check "second upgrade, to the release: exit status 0, its driver, build 2 kept as vazaver.jls.old" \
  eval '[[ $status -eq 0 ]] && same "$drivers/vazaver.jls" "$new_jls" && same "$drivers/vazaver.jls.old" "$old2_jls"'
check "upgrades: the user's vazaver.ini and the other driver are untouched" user_files_kept
check "upgrades: no other copy of the driver is left" \
  eval 'absent "$drivers/vazaver.jls.old.1" && absent "$drivers/vazaver.jls.new"'
check "upgrades: the list shows version $release in the driver folder" \
  eval '[[ $(reg_value DisplayVersion) == "$release" && $(reg_value InstallLocation) == "$drivers_win" ]]'

# --- 5. Upgrades while another process holds the driver -----------------------------------------
# hold <file-win> <tag>: a holder process in the background; waits until it has loaded the file.
hold() {
  rm -f "$work/ready-$2" "$work/go-$2"
  (wine "$holder_win" "$1" "$(winepath -w "$work" 2>/dev/null)\\ready-$2" \
    "$(winepath -w "$work" 2>/dev/null)\\go-$2" </dev/null >"$work/holder-$2.out" 2>&1
  echo "status $?" >>"$work/holder-$2.out") &
  local waited=0
  while [[ ! -e $work/ready-$2 ]] && ((waited < 300)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  [[ -e $work/ready-$2 ]]
}
# release_holder <pid> <tag>: lets the holder call the loaded driver, waits for it to end; its
# output in $held_out.
release_holder() {
  touch "$work/go-$2"
  wait "$1" || true
  held_out=$(tr -d '\r' <"$work/holder-$2.out")
}
if hold "$drivers_win\\vazaver.jls" upgrade; then
  holder_pid=$!
  pass "a process holds the installed driver loaded"
  rm -f "$log"
  run_setup "$work/setup-old1.exe" /S "/D=$drivers_win"
  check "upgrade while held: exit status 0 (got $status)" test "$status" -eq 0
  check "upgrade while held: the new driver is in place, byte for byte" same "$drivers/vazaver.jls" "$old1_jls"
  check "upgrade while held: the held driver is the backup, byte for byte" same "$drivers/vazaver.jls.old" "$new_jls"
  check "upgrade while held: the log says the new driver speaks from the next start" \
    log_says "The new driver speaks from its next start."
  run_setup "$work/setup-old2.exe" /S "/D=$drivers_win"
  check "second upgrade while the first backup is held: exit status 0 (got $status)" test "$status" -eq 0
  check "second upgrade while held: the new driver in place, the one before as backup" \
    eval 'same "$drivers/vazaver.jls" "$old2_jls" && same "$drivers/vazaver.jls.old" "$old1_jls"'
  check "second upgrade while held: the held driver is moved aside, to go at the next start" \
    same "$drivers/vazaver.jls.old.1" "$new_jls"
  check "the user's files are untouched" user_files_kept
  release_holder "$holder_pid" upgrade
  check "the holding process goes on working: $(head -n 1 <<<"$held_out")" \
    eval 'grep -qx "holder: interface version 0x03000000" <<<"$held_out" && grep -qx "status 0" <<<"$held_out"'
  restart
  check "after a restart the moved-aside driver is gone, the driver and its backup stay" \
    eval 'absent "$drivers/vazaver.jls.old.1" && same "$drivers/vazaver.jls" "$old2_jls" && same "$drivers/vazaver.jls.old" "$old1_jls"'
else
  fail "the holder did not load the installed driver: $(cat "$work/holder-upgrade.out")"
fi

# --- 6. A failed upgrade ------------------------------------------------------------------------
mkdir "$drivers/vazaver.jls.new"
rm -f "$log"
run_setup "$setup_new" /S "/D=$drivers_win"
check "the new file cannot be written: exit status 2 (got $status)" test "$status" -eq 2
check "failed upgrade: driver and backup unchanged, byte for byte" \
  eval 'same "$drivers/vazaver.jls" "$old2_jls" && same "$drivers/vazaver.jls.old" "$old1_jls"'
check "failed upgrade: the log gives the reason" log_says "The new driver cannot be written into"
check "failed upgrade: the list still shows the build installed" test "$(reg_value DisplayVersion)" == "0.9.2"
rmdir "$drivers/vazaver.jls.new"
run_setup "$setup_new" /S "/D=$drivers_win"
check "the upgrade after it works: exit status 0, the release in place, build 2 as backup" \
  eval '[[ $status -eq 0 ]] && same "$drivers/vazaver.jls" "$new_jls" && same "$drivers/vazaver.jls.old" "$old2_jls"'

# --- 7. Uninstall while the backup is held ------------------------------------------------------
if hold "$drivers_win\\vazaver.jls.old" uninstall; then
  holder_pid=$!
  run_setup "$drivers/vazaver-uninstall.exe" /S "_?=$drivers_win"
  check "uninstall while the backup is held: exit status 0 (got $status)" test "$status" -eq 0
  check "uninstall while held: the driver, sample and notes are gone at once" eval \
    'absent "$drivers/vazaver.jls" && absent "$drivers/vazaver-sample.ini" && absent "$drivers/vazaver-INSTALL.txt"'
  check "uninstall while held: the list no longer shows it" test -z "$(reg_value DisplayName)"
  release_holder "$holder_pid" uninstall
  check "the process holding the backup goes on working" grep -qx "status 0" <<<"$held_out"
  restart
  listed=$(ls "$drivers" | sort | tr '\n' ' ')
  check "after a restart only the other driver and the user's vazaver.ini are left (got: $listed)" \
    test "$listed" == "other.jls vazaver.ini "
  check "the user's files are untouched" user_files_kept
else
  fail "the holder did not load the backup: $(cat "$work/holder-uninstall.out")"
fi

# --- 8. A folder the setup makes, removed with the quiet uninstall command ---------------------
made_win='C:\Made By Setup'
made=$(unix "$made_win")
run_setup "$setup_new" /S "/D=$made_win"
check "install into a folder the setup makes: exit status 0" test "$status" -eq 0
quiet=$(reg_value QuietUninstallString)
# The command as the list holds it, run from a batch file as a deployment script runs it.
printf '%s\r\n' "$quiet" >"$work/uninstall.bat"
wine cmd /c "$(winepath -w "$work/uninstall.bat" 2>/dev/null)" </dev/null >/dev/null 2>&1 || true
waited=0
while [[ -e $made ]] && ((waited < 200)); do
  sleep 0.1
  waited=$((waited + 1))
done
check "the quiet uninstall command removes the setup's files and the folder it made" absent "$made"
check "the quiet uninstall command removes the list's entry" test -z "$(reg_value DisplayName)"

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "installer: every check passed"
