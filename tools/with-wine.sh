#!/usr/bin/env bash
# Runs a command with the project's Wine prefix and a running Wine server, then stops the server.
#   tools/with-wine.sh <build-dir> <command...>
# The server and Wine's background services are started here, with their output sent away, so that
# nothing later waits on a pipe they hold open.
set -u
build_dir=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
"$@"
status=$?
wineserver -k </dev/null >/dev/null 2>&1
exit $status
