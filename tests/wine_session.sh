# Sourced by the test scripts that run Windows programs in a Wine prefix of their own (the install,
# installer, signing and korvu-tap tests): their check log and their prefix's sessions, written once.
#
#   source "$root/tests/wine_session.sh"
#   use_prefix "$work/prefix"; start_session; trap end_session EXIT
#   pass "what held"; fail "what did not"; ... [[ $failures -eq 0 ]]

# The check log: one line a check, failures counted and on standard error.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Makes FOLDER the Wine prefix of what follows: 32-bit, quiet, without the Mono and Gecko prompts.
use_prefix() {
  mkdir -p "$1"
  export WINEPREFIX=$1 WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# A Windows path's Unix form in the prefix.
unix() { winepath -u "$1" 2>/dev/null; }

# Starts the prefix's server for the whole session, so that each program after it starts quickly
# and Wine's background services never inherit a pipe that something waits on.
start_session() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Ends the session as a shutdown does: Wine writes its registry then, and files left for the next
# start are dealt with at it.
end_session() {
  wineboot -s </dev/null >/dev/null 2>&1 || true
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
