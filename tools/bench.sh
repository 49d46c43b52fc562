#!/usr/bin/env bash
# The driver's cost, measured in an optimised build without sanitizers (build/bench):
#   1. Google Benchmark: Speak next to its floor at four text sizes, the command builders, the
#      voice lookups, PollIndex and an Open/Close cycle; then a table of Speak's and the floor's
#      throughput and their ratio.
#   2. Instructions counted by callgrind for one Speak and one run of the floor at each size, per
#      byte and as a ratio. These are the figures held to the aim (ratio at most MAX_RATIO at every
#      size, and a cost per byte that does not grow with the text); the script fails if missed.
#   3. The simulators' memory on a run of five million digits after a Ctrl-A: the card's growth
#      after one read, korvu-trace's peak with and without --audio (the script fails above 32 MiB,
#      40 MiB).
#   4. korvu-host's peak memory (resident, from /usr/bin/time) on the longest texts: the file step
#      with one line of 64 MiB through the simulated card (the script fails at 160 MB or more), and
#      say and queue with the longest argument a command line takes here.
#   5. The Windows driver: its size as built, stripped (the script fails above 24 KiB) and as shipped
#      with its debug link, the sections of the stripped file, and the functions it imports.
#
# Environment: BENCH_ARGS (extra arguments for the benchmark program, e.g.
# --benchmark_filter=Speak), BENCH_REPETITIONS (default 3), JOBS, MAX_RATIO (default 1.10).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
jobs=${JOBS:-$(nproc)}
repetitions=${BENCH_REPETITIONS:-3}
max_ratio=${MAX_RATIO:-1.10}
sizes=(1024 65536 1048576 16777216)

# Only the benchmark programs are built: the rest of the tree's tests are not meant for Release.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVZ_SANITIZE=OFF -DVZ_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vz_bench_all >/dev/null

echo "== Benchmarks ($repetitions repetitions, medians in the table)"
# shellcheck disable=SC2086  # BENCH_ARGS is a list of arguments
"$build/tests/bench/vz_driver_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true ${BENCH_ARGS:-}

# Instructions executed inside one function (its callees included) in one run of the probe.
count_instructions() {
  local what=$1 size=$2 function
  case $what in
    speak) function='*KorvuDriver::Speak*' ;;
    floor) function='*FloorSpeak*' ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="$function" \
    "$build/tests/bench/vz_speak_probe" "$what" "$size" 2>&1 |
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p'
}

echo
echo "== Instructions (callgrind, inside Speak and inside the floor, the card's entry point included)"
printf '%10s %14s %14s %10s %10s %8s\n' size "Speak Ir" "floor Ir" "Speak/B" "floor/B" ratio
failed=0
previous_per_byte=
for size in "${sizes[@]}"; do
  speak=$(count_instructions speak "$size")
  floor=$(count_instructions floor "$size")
  if [[ -z $speak || -z $floor ]]; then
    echo "callgrind gave no count for $size bytes" >&2
    exit 1
  fi
  read -r per_byte floor_per_byte ratio < <(awk -v s="$speak" -v f="$floor" -v n="$size" \
    'BEGIN { printf "%.4f %.4f %.4f\n", s / n, f / n, s / f }')
  printf '%10d %14d %14d %10.4f %10.4f %8.4f\n' "$size" "$speak" "$floor" "$per_byte" \
    "$floor_per_byte" "$ratio"
  if awk -v r="$ratio" -v m="$max_ratio" 'BEGIN { exit !(r > m) }'; then
    echo "   ratio above $max_ratio at $size bytes" >&2
    failed=1
  fi
  # Flat: a longer text may spread the fixed cost thinner, never cost more per byte (0.1% slack).
  if [[ -n $previous_per_byte ]] &&
    awk -v p="$per_byte" -v q="$previous_per_byte" 'BEGIN { exit !(p > q * 1.001) }'; then
    echo "   cost per byte grows with the text at $size bytes" >&2
    failed=1
  fi
  previous_per_byte=$per_byte
done

echo
echo "== The simulators' memory on Ctrl-A, 5,000,000 digits, X"
cmake --build "$build" -j "$jobs" --target korvu-trace korvu_sim_cdecl korvu_sim_digit_run_probe \
  korvu_trace_digit_run_peak >/dev/null
digits=5000000
"$build/sim/card/korvu_sim_digit_run_probe" "$build/sim/card/cdecl/korvudll.so" "$digits" 32768 ||
  memory_failed=1
"$build/sim/trace/korvu_trace_digit_run_peak" "$build/sim/trace/korvu-trace" "$digits" 40960 ||
  memory_failed=1
"$build/sim/trace/korvu_trace_digit_run_peak" "$build/sim/trace/korvu-trace" "$digits" 40960 \
  --audio "$build/digit_run.wav" || memory_failed=1

echo "== korvu-host's peak memory on long texts (the simulated card, no sanitizers)"
cmake --build "$build" -j "$jobs" --target korvu-host stage_demo >/dev/null
host="$build/sim/host/korvu-host"
host_driver="$build/stage/demo/vazaver.so"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
line_bytes=$((64 << 20))
head -c "$line_bytes" /dev/zero | tr '\0' 'a' >"$scratch/line.txt"
echo >>"$scratch/line.txt"
# The longest single argument Linux passes (MAX_ARG_STRLEN, 32 pages, its NUL included), in
# sentences of 16 bytes.
arg_bytes=$((32 * 4096 - 1))
long_text=$(head -c "$arg_bytes" < <(yes 'Word word word. ' | tr -d '\n'))
max_file_mb=160
# Runs korvu-host quietly; sets peak_mb (resident, in MB) and host_exit.
host_peak() {
  set +e
  env -u KORVU_SIM_CONTROL /usr/bin/time -f '%M' -o "$scratch/peak" "$host" -q --no-summary \
    "$host_driver" "$@" >/dev/null 2>"$scratch/host.err"
  host_exit=$?
  set -e
  peak_mb=$(awk 'END { printf "%.1f", $1 / 1024 }' "$scratch/peak")
}
printf '%-44s %10s %6s\n' run "peak MB" exit
host_peak file "$scratch/line.txt"
printf '%-44s %10s %6s\n' "file, one line of $((line_bytes >> 20)) MiB" "$peak_mb" "$host_exit"
file_peak=$peak_mb
host_peak say "$long_text"
printf '%-44s %10s %6s\n' "say, $arg_bytes bytes in one argument" "$peak_mb" "$host_exit"
host_peak queue "$long_text"
printf '%-44s %10s %6s\n' "queue, $arg_bytes bytes in one argument" "$peak_mb" "$host_exit"
host_peak say "Hello."
printf '%-44s %10s %6s\n' "say, 6 bytes (for comparison)" "$peak_mb" "$host_exit"
if awk -v p="$file_peak" -v m="$max_file_mb" 'BEGIN { exit !(p >= m) }'; then
  echo "   the 64 MiB line peaks at $file_peak MB, not under $max_file_mb MB" >&2
  memory_failed=1
fi

echo
echo "== The Windows driver"
dll=build/win32/vazaver.jls
# Built (or brought up to date) here, so the figures are those of the sources as they are.
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target vazaver >/dev/null
stripped="$build/vazaver.stripped.jls"
i686-w64-mingw32-strip -o "$stripped" "$dll"
# As make dist ships it: stripped, then linked by name and checksum to its debug information.
shipped="$build/shipped/vazaver.jls"
mkdir -p "$build/shipped"
i686-w64-mingw32-objcopy --only-keep-debug "$dll" "$build/shipped/vazaver.jls.debug"
cp "$stripped" "$shipped"
(cd "$build/shipped" && i686-w64-mingw32-objcopy --add-gnu-debuglink=vazaver.jls.debug vazaver.jls)
max_stripped=24576  # the aim for the stripped driver before its debug link; make dist holds it too
echo "vazaver.jls: $(stat -c %s "$dll") bytes as built, $(stat -c %s "$stripped") stripped" \
  "(aim: at most $max_stripped), $(stat -c %s "$shipped") as shipped with its debug link"
if (($(stat -c %s "$stripped") > max_stripped)); then
  echo "   stripped above the aim of $max_stripped bytes" >&2
  size_failed=1
fi
# The section table: name, bytes in memory, and whether the file holds them (.bss it does not).
sections() {
  i686-w64-mingw32-objdump -h "$1" | awk '
    function hex(text,   value, i) {
      value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    $1 ~ /^[0-9]+$/ && NF >= 7 { name = $2; size = hex(tolower($3)); next }
    name != "" { printf "  %-16s %7d%s\n", name, size, ($0 ~ /CONTENTS/ ? "" : "  (not in the file)"); name = "" }'
}
echo "Sections of the stripped driver (bytes in memory):"
sections "$stripped"
added=$(comm -13 <(sections "$stripped" | awk '{ print $1 }' | sort) \
  <(sections "$shipped" | awk '{ print $1 }' | sort) | paste -sd ' ')
echo "The shipped driver adds: ${added:-nothing}"
echo "Imports:"
i686-w64-mingw32-objdump -p "$stripped" | awk '
  /^The Import Tables/ { inside = 1; next }
  /^The Export Tables/ || /^There is an export table/ { inside = 0 }
  !inside { next }
  /DLL Name:/ { if (dll != "") print "  " dll " (" n "): " names; dll = $3; names = ""; n = 0; next }
  dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { names = names (n ? " " : "") $3; n++ }
  END { if (dll != "") print "  " dll " (" n "): " names }'

if [[ ${memory_failed:-0} -ne 0 ]]; then
  echo "A simulator's memory misses its aim: flat on a run of digits, korvu-host's 64 MiB line" \
    "under $max_file_mb MB" >&2
  [[ $failed -ne 0 || ${size_failed:-0} -ne 0 ]] || exit 1
fi
if [[ ${size_failed:-0} -ne 0 ]]; then
  echo "The stripped driver misses its aim: at most $max_stripped bytes" >&2
  [[ $failed -ne 0 ]] || exit 1
fi
if [[ $failed -ne 0 ]]; then
  echo "Speak misses its aim: at most $max_ratio times the floor's instructions, flat per byte" >&2
  exit 1
fi
echo
echo "Speak within $max_ratio of the floor's instructions at every size, flat per byte."
