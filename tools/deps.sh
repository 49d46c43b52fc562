#!/usr/bin/env bash
# Installs every tool the project's targets need, and only what is missing.
# On Debian as root it installs with apt-get; elsewhere it says what to install and stops.
set -euo pipefail

# tool-or-file  package
checks=(
  "cmake cmake"
  "g++ g++"
  "/usr/src/googletest/CMakeLists.txt googletest"
  "i686-w64-mingw32-g++-posix g++-mingw-w64-i686"
  "i686-w64-mingw32-g++-win32 g++-mingw-w64-i686-win32"
  "wine wine"
  "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll wine32:i386"
  "clang clang"
  "lld-link lld"
  "llvm-dlltool llvm"
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
  "valgrind valgrind"
  "cppcheck cppcheck"
  "clang-tidy clang-tidy"
  "clang-format clang-format"
  "/usr/include/benchmark/benchmark.h libbenchmark-dev"
  "zip zip"
  "unzip unzip"
  "gdb gdb"
  "makensis nsis"
  "osslsigncode osslsigncode"
  "openssl openssl"
  "/usr/include/espeak-ng/speak_lib.h libespeak-ng-dev"
)

missing=()
needs_i386=no
for row in "${checks[@]}"; do
  what=${row% *}
  package=${row#* }
  if [[ $what == /* ]]; then
    [[ -e $what ]] && continue
  else
    command -v "$what" >/dev/null 2>&1 && continue
  fi
  missing+=("$package")
  [[ $package == *:i386 ]] && needs_i386=yes
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ ! -r /etc/debian_version || $(id -u) -ne 0 ]]; then
  echo "Missing: ${missing[*]}" >&2
  echo "Install these Debian packages (as root: apt-get install ${missing[*]})," >&2
  echo "after 'dpkg --add-architecture i386' if wine32:i386 is among them." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
if [[ $needs_i386 == yes ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
