#!/bin/sh
# Runs a Windows program under Wine with the project's dedicated prefix.
# WINEPREFIX is set by the caller (CTest sets it per build tree); a default keeps manual runs working.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vazaver-wine}"
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
