#!/usr/bin/env bash
# Coverage-guided fuzzing of the driver with clang's libFuzzer, under ASan and UBSan.
#
#   tools/fuzz.sh [target...]            (make fuzz; targets: settings voices speech index)
#   FUZZ_SECONDS=600 tools/fuzz.sh       each target for ten minutes instead of one
#
# Builds the fuzz targets of tests/fuzz/ with clang in build/fuzz and runs each for FUZZ_SECONDS
# (60 by default) on its corpus. Every target checks properties of the driver's answers, not only
# that nothing crashes; a property that fails aborts, which libFuzzer reports like a crash. The
# script fails when any target found something, and prints per target the executions, the speed,
# the coverage of the driver's own code (cov: edges, ft: features) and the corpus size.
#
# Corpora. The seed corpus in tests/fuzz/corpus/<target>/ is only read. The inputs the fuzzer
# finds worth keeping go to build/fuzz/corpus/<target>/, which the next run starts from.
#
# Findings. An input that fails a property, crashes, leaks memory or hangs is written to
# build/fuzz/findings/<target>/ (crash-*, leak-*, timeout-*). Keep every such input as a named
# corpus file, named after what it caught, so that every build's test run replays it from then on:
#
#   cp build/fuzz/findings/settings/crash-<hash> \
#      tests/fuzz/corpus/settings/<what-it-caught>    # e.g. quoted-text-kept-when-key-absent
#
# then fix the fault and check the replay (in any native build: ctest -R fuzz_replay). To see what
# an input does, run the target on it alone: build/fuzz/tests/fuzz/vz_fuzz_<target> <file>
# prints the property that failed; tests/fuzz/replay_main.cpp does the same in the GCC builds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "FUZZ_SECONDS must be a whole number of seconds above 0, not '$seconds'" >&2
  exit 2
fi
all_targets=(settings voices speech index)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $target "* ]]; then
    echo "no fuzz target '$target'; there are: ${all_targets[*]}" >&2
    exit 2
  fi
done
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is missing: run 'make deps'" >&2
  exit 2
fi

# Optimised with debug information: fuzzing wants speed, a finding wants a readable stack.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVZ_SANITIZE=ON -DVZ_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/vz_fuzz_}" >/dev/null

# The settings target writes its files into a folder of its own under TMPDIR.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR" "$build/logs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
summary=()
for target in "${targets[@]}"; do
  exe="$build/tests/fuzz/vz_fuzz_$target"
  seed="$root/tests/fuzz/corpus/$target"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$findings"
  echo "fuzzing $target for $seconds s (log: ${log#"$root"/})"

  touch "$build/logs/$target.start"  # findings of this run are newer
  status=0
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$findings/" "$work" "$seed" >"$log" 2>&1 || status=$?

  # The last progress line holds the totals: "#<runs> DONE cov: <n> ft: <n> corp: <n>/<size> ...".
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  field() { sed -nE "s/.*[[:space:]]$1:[[:space:]]*([^[:space:]]+).*/\1/p" <<<"$last"; }
  runs=$(sed -nE 's/^stat::number_of_executed_units:[[:space:]]*([0-9]+).*/\1/p' "$log")
  speed=$(sed -nE 's/^stat::average_exec_per_sec:[[:space:]]*([0-9]+).*/\1/p' "$log")
  line=$(printf '%-9s %-6s %11s %9s %6s %7s %12s' "$target" "$([[ $status -eq 0 ]] && echo ok ||
    echo FAULT)" "${runs:-?}" "${speed:-?}" "$(field cov)" "$(field ft)" "$(field corp)")
  summary+=("$line")
  if [[ $status -ne 0 ]]; then
    failed+=("$target")
    echo "--- $target found a fault (exit $status); the end of its log:"
    grep -v -E '^#[0-9]+' "$log" | tail -n 40
  fi
done

echo
printf '%-9s %-6s %11s %9s %6s %7s %12s\n' target result executions "exec/s" cov ft "corpus"
printf '%s\n' "${summary[@]}"

if [[ ${#failed[@]} -gt 0 ]]; then
  echo
  echo "Faults found by: ${failed[*]}. The inputs:"
  for target in "${failed[@]}"; do
    find "$build/findings/$target" -type f -newer "$build/logs/$target.start" | sort |
      sed "s|^$root/|  |"
  done
  echo "Keep each as tests/fuzz/corpus/<target>/<what-it-caught> (see the top of tools/fuzz.sh)."
  exit 1
fi
