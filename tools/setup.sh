#!/usr/bin/env bash
# Builds the setup program from the driver archive's files, byte for byte the same from the same
# files and SOURCE_DATE_EPOCH.
#
#   tools/setup.sh <driver-folder> <release> <setup.exe>
#
# <driver-folder> holds vazaver.jls, vazaver.ini, INSTALL.txt and CHANGES.txt as they go into the
# driver archive. They are staged beside <setup.exe>, in <setup.exe>.stage/, under the names they
# are installed with (vazaver.jls, vazaver-sample.ini, vazaver-INSTALL.txt, vazaver-CHANGES.txt),
# every one with the time SOURCE_DATE_EPOCH (makensis stores each file's time in the setup
# program). makensis runs with -WX: a warning fails the build.
#
# When VZ_SIGN_CERT and VZ_SIGN_KEY are set, the uninstaller and the setup program are signed by
# tools/sign.sh as makensis writes them.
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: $0 <driver-folder> <release> <setup.exe>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
from=$(cd "$1" && pwd)
release=$2
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH, the time every staged file gets}"
export TZ=UTC LC_ALL=C

stage=$out.stage
rm -rf "$stage"
mkdir -p "$stage"
cp "$from/vazaver.jls" "$stage/vazaver.jls"
cp "$from/vazaver.ini" "$stage/vazaver-sample.ini"
cp "$from/INSTALL.txt" "$stage/vazaver-INSTALL.txt"
cp "$from/CHANGES.txt" "$stage/vazaver-CHANGES.txt"
chmod 0644 "$stage"/*
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

sign=()
if [[ -n ${VZ_SIGN_CERT:-} || -n ${VZ_SIGN_KEY:-} ]]; then
  sign=("-DSIGN=\"$root/tools/sign.sh\" \"%1\"")
fi
rm -f "$out"
if ! makensis -V2 -WX -NOCD "-DRELEASE=$release" "-DSTAGE=$stage" "-DOUTFILE=$out" "${sign[@]}" \
  "$root/packaging/setup.nsi" >"$out.log" 2>&1; then
  cat "$out.log" >&2
  echo "setup: makensis failed" >&2
  exit 1
fi
touch -d "@$SOURCE_DATE_EPOCH" "$out"
