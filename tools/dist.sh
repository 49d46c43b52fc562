#!/usr/bin/env bash
# make dist: the release archives, byte for byte the same from the same commit.
#
#   tools/dist.sh            builds in build/win32 and writes build/dist/:
#     vazaver-<release>-win32.zip        vazaver.jls (stripped, with a debug link), vazaver.ini,
#                                        INSTALL.txt, CHANGES.txt, SHA256SUMS of those four
#     vazaver-<release>-win32-debug.zip  vazaver.jls.debug, the debug information the link names
#     vazaver-<release>-tools-win32.zip  korvu-host.exe, korvu-trace.exe, TOOLS.txt, the
#                                        simulated card alone in simulated-card/ with its note,
#                                        and the pass-through card library korvu-tap alone in tap/
#                                        with its note
#     vazaver-<release>-win32-setup.exe  the setup program (tools/setup.sh, packaging/setup.nsi)
#     SHA256SUMS                         of the three archives and the setup program
#
# With VZ_SIGN_CERT and VZ_SIGN_KEY set, the driver, korvu-host.exe, korvu-trace.exe, the tap's
# korvudll.dll, the setup program and its uninstaller are signed with osslsigncode (tools/sign.sh
# says how).
#
# The release number is the one set(VZ_RELEASE ...) in CMakeLists.txt gives; CHANGES.txt must name
# it. What makes the archives reproducible, each measured to vary otherwise:
#   - SOURCE_DATE_EPOCH, the last commit's time, exported to every tool: strip and objcopy write the
#     current time into a PE header without it; it is also every archived file's time.
#   - The DLL is linked without a timestamp; the build maps the source folder out of debug
#     information and file names (-ffile-prefix-map), so the clone's path does not show.
#   - TZ=UTC, since a zip entry's time is local time; LC_ALL=C for the sort order.
#   - Fixed modes (0644 for every file), entries in sorted order, no folder entries, and zip -X,
#     which leaves out the extra fields with owner and the other times.
# The text files get CRLF line ends, as Windows readers expect.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

export TZ=UTC LC_ALL=C
umask 022
# The last commit's time, unless the caller fixes another (a source tree without git history).
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

release=$(sed -n 's/^set(VZ_RELEASE \([0-9][0-9.]*\))$/\1/p' CMakeLists.txt)
if [[ -z $release ]]; then
  echo "dist: no set(VZ_RELEASE <number>) in CMakeLists.txt" >&2
  exit 1
fi
if ! grep -qx "Release $release" packaging/CHANGES.txt; then
  echo "dist: packaging/CHANGES.txt has no line \"Release $release\"" >&2
  exit 1
fi

build=build/win32
jobs=${JOBS:-$(nproc)}
cmake --preset win32 >/dev/null
cmake --build "$build" -j "$jobs" --target vazaver korvu-host korvu-trace korvu_sim_cdecl \
  korvu_tap >/dev/null

strip=i686-w64-mingw32-strip
objcopy=i686-w64-mingw32-objcopy
objdump=i686-w64-mingw32-objdump
# The driver's size limit: the stripped file, before its debug link is added (make bench's aim).
max_driver_bytes=24576

dist=build/dist
work=build/dist-work
rm -rf "$dist" "$work"
mkdir -p "$dist" "$work/driver" "$work/debug" "$work/tools/simulated-card" "$work/tools/tap"

# The driver: debug information into a file of its own, the shipped copy stripped and linked to
# it by name and checksum, where a debugger looks for it.
$objcopy --only-keep-debug "$build/vazaver.jls" "$work/debug/vazaver.jls.debug"
$strip --strip-all -o "$work/driver/vazaver.jls" "$build/vazaver.jls"
size=$(stat -c %s "$work/driver/vazaver.jls")
if ((size > max_driver_bytes)); then
  echo "dist: the stripped vazaver.jls is $size bytes, more than $max_driver_bytes" >&2
  exit 1
fi
section_names() { $objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | sort; }
stripped_sections=$(section_names "$work/driver/vazaver.jls")
(cd "$work/debug" && $objcopy --add-gnu-debuglink=vazaver.jls.debug \
  "$root/$work/driver/vazaver.jls")
added=$(comm -13 <(echo "$stripped_sections") <(section_names "$work/driver/vazaver.jls") |
  paste -sd ' ')
if [[ $added != .gnu_debuglink ]]; then
  echo "dist: the debug link added the sections \"$added\", expected .gnu_debuglink alone" >&2
  exit 1
fi
shipped_size=$(stat -c %s "$work/driver/vazaver.jls")
# Signed, when the release maker gives a certificate (tools/sign.sh), after the size is measured.
tools/sign.sh "$work/driver/vazaver.jls"

# Text files with CRLF line ends (the sources have LF).
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf packaging/vazaver.ini "$work/driver/vazaver.ini"
crlf packaging/INSTALL.txt "$work/driver/INSTALL.txt"
crlf packaging/CHANGES.txt "$work/driver/CHANGES.txt"
(cd "$work/driver" && sha256sum vazaver.jls vazaver.ini INSTALL.txt CHANGES.txt |
  sed 's/$/\r/' >SHA256SUMS)

$strip --strip-all -o "$work/tools/korvu-host.exe" "$build/sim/host/korvu-host.exe"
$strip --strip-all -o "$work/tools/korvu-trace.exe" "$build/sim/trace/korvu-trace.exe"
$strip --strip-all -o "$work/tools/simulated-card/korvudll.dll" "$build/sim/card/cdecl/korvudll.dll"
tools/sign.sh "$work/tools/korvu-host.exe" "$work/tools/korvu-trace.exe"
crlf packaging/TOOLS.txt "$work/tools/TOOLS.txt"
crlf packaging/simulated-card/README.txt "$work/tools/simulated-card/README.txt"
# korvu-tap, named as the card library it stands in front of, in a folder of its own.
$strip --strip-all -o "$work/tools/tap/korvudll.dll" "$build/sim/tap/korvudll.dll"
# Signed like the driver: it is loaded into the user's screen reader.
tools/sign.sh "$work/tools/tap/korvudll.dll"
crlf packaging/tap/README.txt "$work/tools/tap/README.txt"

# pack <folder> <archive>
pack() {
  local folder=$1 archive=$root/$dist/$2
  find "$folder" -type f -exec chmod 0644 {} + -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$folder" && find . -type f | sed 's|^\./||' | sort | zip -X -D -q -9 "$archive" -@)
  touch -d "@$SOURCE_DATE_EPOCH" "$archive"
}
pack "$work/driver" "vazaver-$release-win32.zip"
pack "$work/debug" "vazaver-$release-win32-debug.zip"
pack "$work/tools" "vazaver-$release-tools-win32.zip"

# The setup program: the driver archive's files under the names they are installed with, made
# with makensis from files whose times are fixed (tools/setup.sh), signed with the uninstaller
# inside when a certificate is given.
setup=vazaver-$release-win32-setup.exe
tools/setup.sh "$work/driver" "$release" "$work/$setup"
cp -p "$work/$setup" "$dist/$setup"

(cd "$dist" && sha256sum vazaver-*.zip "$setup" | sed 's/$/\r/' >SHA256SUMS)

echo "dist: release $release, commit time $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
echo "dist: vazaver.jls $size bytes stripped (limit $max_driver_bytes), $shipped_size with its debug link"
(cd "$dist" && tr -d '\r' <SHA256SUMS | sed 's/^/dist: /')
