#!/usr/bin/env bash
# memcheck over every test of a native build without sanitizers.
#   tools/valgrind.sh <build-dir>
#
# Runs each test that CTest knows in <build-dir> as CTest would (same command, folder and
# environment), with every program of the build tree under memcheck: the test's own program, and
# build-tree programs named in its arguments (a CMake script that runs a command gets a wrapper in
# the command's place). Programs outside the build tree (cmake itself, system tools) run as they
# are. Fails when any test fails or any program shows an invalid access, a use of an uninitialised
# value, or a lost block (definitely, indirectly or possibly lost); blocks still reachable at exit
# (kept by the test framework, the C++ runtime or the dynamic loader) do not count.
#
# Logs go to <build-dir>/valgrind/logs, one per process. Suppressions, if any, live in
# tools/valgrind.supp, each with the reason it is there.
set -euo pipefail

if [[ $# -ne 1 || ! -d $1 ]]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)
jobs=${JOBS:-$(nproc)}
out="$build/valgrind"

command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 2; }
if grep -q 'VZ_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "$build is built with the sanitizers; memcheck needs a build without them" >&2
  exit 2
fi

rm -rf "$out"
mkdir -p "$out/logs" "$out/wrap" "$out/run" "$out/status"

# The tests, one line each: name, folder, WILL_FAIL, environment entries, command words; fields
# and words separated by the unit separator (0x1f), environment entries by 0x1e.
ctest --test-dir "$build" --show-only=json-v1 >"$out/tests.json"
cat >"$out/list.cmake" <<'EOF'
file(READ "${JSON}" json)
string(ASCII 31 us)
string(ASCII 30 rs)
string(JSON tests GET "${json}" tests)
string(JSON count LENGTH "${tests}")
set(text "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON test GET "${tests}" ${i})
    string(JSON name GET "${test}" name)
    set(dir "")
    set(will_fail 0)
    set(env "")
    string(JSON nprops ERROR_VARIABLE none LENGTH "${test}" properties)
    if(NOT none AND nprops GREATER 0)
      math(EXPR plast "${nprops} - 1")
      foreach(p RANGE ${plast})
        string(JSON pname GET "${test}" properties ${p} name)
        if(pname STREQUAL "WORKING_DIRECTORY")
          string(JSON dir GET "${test}" properties ${p} value)
        elseif(pname STREQUAL "WILL_FAIL")
          string(JSON will_fail GET "${test}" properties ${p} value)
        elseif(pname STREQUAL "ENVIRONMENT")
          string(JSON nenv LENGTH "${test}" properties ${p} value)
          math(EXPR elast "${nenv} - 1")
          foreach(e RANGE ${elast})
            string(JSON entry GET "${test}" properties ${p} value ${e})
            string(APPEND env "${entry}${rs}")
          endforeach()
        endif()
      endforeach()
    endif()
    if(will_fail STREQUAL "ON" OR will_fail STREQUAL "TRUE")
      set(will_fail 1)
    endif()
    set(line "${name}${us}${dir}${us}${will_fail}${us}${env}")
    string(JSON nwords ERROR_VARIABLE none LENGTH "${test}" command)
    if(NOT none AND nwords GREATER 0)
      math(EXPR wlast "${nwords} - 1")
      foreach(w RANGE ${wlast})
        string(JSON word GET "${test}" command ${w})
        string(APPEND line "${us}${word}")
      endforeach()
    endif()
    string(APPEND text "${line}\n")
  endforeach()
endif()
file(WRITE "${OUT}" "${text}")
EOF
cmake -DJSON="$out/tests.json" -DOUT="$out/tests.txt" -P "$out/list.cmake"

memcheck=(valgrind --tool=memcheck --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --track-origins=yes --error-exitcode=97 --num-callers=30
  # Programs that replace operator new and delete themselves (the no-heap counter) keep their own:
  # memcheck then sees those calls as they reach malloc and free, which it still tracks.
  --soname-synonyms=somalloc=nouserintercepts
  --trace-children=yes "--trace-children-skip=/usr/*,/bin/*,/lib/*,/sbin/*")
if [[ -f $tools/valgrind.supp ]]; then
  memcheck+=("--suppressions=$tools/valgrind.supp")
fi

# A program of the build tree, as opposed to a script, a data file, a shared library (which has
# no program interpreter) or a system program.
is_build_program() {
  local path=$1
  [[ $path == "$build"/* && -f $path && -x $path ]] || return 1
  [[ $(head -c 4 "$path" | od -An -c | tr -d ' ') == '177ELF' ]] || return 1
  readelf -lW "$path" 2>/dev/null | grep -q 'Requesting program interpreter'
}

# A wrapper that runs a build-tree program under memcheck, for programs named in arguments.
wrapper_for() {
  local program=$1 name wrap
  name=$(printf '%s' "$program" | md5sum | cut -c1-12)
  wrap="$out/wrap/$(basename "$program")-$name"
  if [[ ! -e $wrap ]]; then
    {
      echo '#!/bin/sh'
      printf 'exec'
      printf ' %q' "${memcheck[@]}" "--log-file=$out/logs/$(basename "$program").%p.log" "$program"
      echo ' "$@"'
    } >"$wrap"
    chmod +x "$wrap"
  fi
  printf '%s' "$wrap"
}

us=$'\x1f'
rs=$'\x1e'
n=0
while IFS= read -r line; do
  IFS="$us" read -r -a fields <<<"$line"
  name=${fields[0]}
  dir=${fields[1]:-$build}
  will_fail=${fields[2]}
  env_text=${fields[3]}
  words=("${fields[@]:4}")
  [[ ${#words[@]} -gt 0 ]] || continue
  n=$((n + 1))
  safe=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_')
  log="$out/logs/$safe.%p.log"

  command=()
  if is_build_program "${words[0]}"; then
    command=("${memcheck[@]}" "--log-file=$log" "${words[@]}")
  else
    command=("${words[0]}")
    for word in "${words[@]:1}"; do
      if [[ $word == -D*=* ]] && is_build_program "${word#*=}"; then
        word="${word%%=*}=$(wrapper_for "${word#*=}")"
      elif is_build_program "$word"; then
        word=$(wrapper_for "$word")
      fi
      command+=("$word")
    done
  fi

  env_words=()
  if [[ -n $env_text ]]; then
    IFS="$rs" read -r -a env_words <<<"$env_text"
  fi
  script="$out/run/$n.sh"
  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 1\n' "$dir"
    printf 'env'
    printf ' %q' "${env_words[@]}" "${command[@]}"
    printf ' >%q 2>&1\n' "$out/logs/$safe.output"
    echo 'status=$?'
    printf 'printf "%%s %%s %%s %%s\\n" "$status" %q "$SECONDS" %q >%q\n' "$will_fail" "$name" \
      "$out/status/$n"
  } >"$script"
  chmod +x "$script"
done <"$out/tests.txt"

if [[ $n -eq 0 ]]; then
  echo "no tests in $build" >&2
  exit 1
fi
echo "memcheck over $n tests of $build ($jobs at a time)"
find "$out/run" -name '*.sh' -print0 | xargs -0 -n 1 -P "$jobs" bash

# Results: a test fails when its status says so; memcheck's findings are read from every log.
failed=0
for file in "$out"/status/*; do
  read -r status will_fail seconds name <"$file"
  echo "$seconds $name" >>"$out/durations"
  if [[ $will_fail == 1 ]]; then
    [[ $status -ne 0 ]] && continue
  elif [[ $status -eq 0 ]]; then
    continue
  fi
  failed=$((failed + 1))
  safe=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_')
  echo "FAILED: $name (exit status $status; output in $out/logs/$safe.output)"
done

bad_logs=0
for logfile in "$out"/logs/*.log; do
  [[ -e $logfile ]] || continue
  if grep -qE 'ERROR SUMMARY: [1-9]' "$logfile"; then
    bad_logs=$((bad_logs + 1))
    echo "memcheck findings in $logfile:"
    grep -E '^==[0-9]+== (Invalid|Conditional|Use of uninit|Syscall param|Mismatched|[0-9,]+ .*bytes in .*blocks are (definitely|indirectly|possibly) lost)' \
      "$logfile" | sed 's/^/  /' | head -20
  fi
done
logs=$(find "$out/logs" -name '*.log' | wc -l)
echo "slowest under memcheck: $(sort -rn "$out/durations" | head -3 | awk '{printf "%s (%ss) ", $2, $1}')"

echo "valgrind: $n tests, $logs processes checked, $failed failed, $bad_logs with memcheck findings"
[[ $failed -eq 0 && $bad_logs -eq 0 ]]
