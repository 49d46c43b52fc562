#!/usr/bin/env bash
# Static checks of the driver's sources: the include order of src/ (tools/check-includes.sh), then
# clang-tidy with the repository's .clang-tidy (its checks, and the headers it reports on, which
# must take in every folder of src/), once with the native build's compile database and once with
# the mingw build's (so the Win32 platform layer, the module entry and the 32-bit x86 side of the
# card calls are checked as they are compiled), then cppcheck over src/. Exits non-zero on any
# finding.
#
#   tools/lint.sh                 uses build/native and build/win32, as `make lint` builds them
#   LINT_NATIVE_DIR=... LINT_WIN32_DIR=... tools/lint.sh   other build folders of the same kinds
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=${LINT_NATIVE_DIR:-$root/build/native}
win32=${LINT_WIN32_DIR:-$root/build/win32}
jobs=${JOBS:-$(nproc)}
mingw_cxx=${MINGW_CXX:-i686-w64-mingw32-g++-posix}

for tool in clang-tidy cppcheck "$mingw_cxx"; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is not installed (make deps)" >&2; exit 2; }
done
for dir in "$native" "$win32"; do
  if [[ ! -f $dir/compile_commands.json ]]; then
    echo "lint: no compile database in $dir (configure it with CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of a compile database without the GCC options clang does not know, which it would report
# as errors. Paths in it stay absolute, and each command keeps its own folder.
clean_database() {
  local from=$1 to=$2
  mkdir -p "$to"
  sed -e 's/ -fno-gnu-unique//g' "$from/compile_commands.json" >"$to/compile_commands.json"
}

# The driver's own translation units in a database: everything under src/.
sources_in() {
  grep -o "\"file\": *\"$root/src/[^\"]*\"" "$1/compile_commands.json" |
    sed -e 's/^"file": *"//' -e 's/"$//' | sort -u
}

status=0

# The include order first: a text check, no compiler.
"$root/tools/check-includes.sh" || status=1

# Which headers clang-tidy reports on comes from .clang-tidy alone (no --header-filter here, which
# would take its place): its HeaderFilterRegex must take in a header of every folder of src/.
header_filter=$(sed -n "s/^HeaderFilterRegex: *'\(.*\)'\$/\1/p" "$root/.clang-tidy")
for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  if [[ -z $header_filter ]] || ! grep -qE -- "$header_filter" <<<"$root/src/$folder/header.h"; then
    echo "lint: .clang-tidy's HeaderFilterRegex leaves out the headers of src/$folder/" >&2
    status=1
  fi
done

run_tidy() {
  local name=$1 database=$2
  shift 2
  local files
  mapfile -t files < <(sources_in "$database")
  if [[ ${#files[@]} -eq 0 ]]; then
    echo "lint: no source of src/ in the $name compile database" >&2
    status=1
    return
  fi
  echo "clang-tidy ($name): ${#files[@]} files"
  local log="$work/tidy-$name.log"
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy --quiet -p "$database" "$@" >"$log" 2>&1
  local tidy_status=$?
  # Findings, without the progress lines clang-tidy prints to standard error.
  if grep -E '(warning|error):' "$log" >/dev/null || [[ $tidy_status -ne 0 ]]; then
    grep -vE '^[0-9]+ (warnings?|errors?) (generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing|^Found compiler errors?' \
      "$log"
    echo "clang-tidy ($name): findings above" >&2
    status=1
  fi
}

# Native: as configured.
clean_database "$native" "$work/native"
run_tidy native "$work/native"

# Win32: clang parses the mingw commands for the mingw target, with the C++ headers of the very
# compiler the build uses (clang does not find the "-posix" variant's on its own).
clean_database "$win32" "$work/win32"
win32_args=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc++)
while IFS= read -r dir; do
  case $dir in
    */include/c++*) win32_args+=("--extra-arg=-isystem$dir") ;;
  esac
done < <(echo | "$mingw_cxx" -xc++ -E -v - 2>&1 |
  sed -n '/#include <...> search starts here:/,/End of search list./p' | sed 's/^ *//')
run_tidy win32 "$work/win32" "${win32_args[@]}"

# cppcheck: the whole of src/ on its own (no compile database, so both platform layers are read),
# every finding an error, with the include folder of the sources.
echo "cppcheck: src/"
suppressions=()
if [[ -f $root/.cppcheck-suppressions ]]; then
  suppressions=("--suppressions-list=$root/.cppcheck-suppressions")
fi
if ! cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
  --enable=warning,style,performance,portability --inline-suppr --inconclusive \
  -I "$root/src" "${suppressions[@]}" -j "$jobs" \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' "$root/src"; then
  echo "cppcheck: findings above" >&2
  status=1
fi

if [[ $status -eq 0 ]]; then
  echo "lint: clean"
fi
exit $status
