#!/usr/bin/env bash
# The release archives are reproducible: two fresh clones of the last commit, at different paths,
# each built from nothing by make dist, one after the other (so at different times), with
# different time zones, umasks and locales around them, must give byte-identical archives. When
# the working tree is clean, the archives it makes in its own build must be the same as well.
#
#   tools/dist-check.sh      (make dist-check; CI runs it)
#
# Uncommitted changes are not in the clones: commit first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
commit=$(git rev-parse HEAD)
base="$root/build/dist-check"
rm -rf "$base"
mkdir -p "$base"

clones=("$base/a" "$base/second/clone/at/a/longer/path")
zones=(Pacific/Kiritimati America/Los_Angeles)
masks=(022 077)
locales=(C.UTF-8 C)
for i in 0 1; do
  dir=${clones[$i]}
  git clone -q --no-checkout "$root" "$dir"
  git -C "$dir" checkout -q "$commit"
  echo "dist-check: make dist in ${dir#"$root"/} (TZ=${zones[$i]}, umask ${masks[$i]})"
  (umask "${masks[$i]}" && TZ=${zones[$i]} LC_ALL=${locales[$i]} make -C "$dir" dist \
    JOBS="${JOBS:-8}" >"$base/dist-$i.log" 2>&1) || {
    tail -n 30 "$base/dist-$i.log"
    echo "dist-check: make dist failed in $dir (log: $base/dist-$i.log)" >&2
    exit 1
  }
done

compare=("${clones[1]}")
# A clean working tree makes its own archives too, in its existing (incremental) build.
if [[ -z $(git status --porcelain --untracked-files=no) ]]; then
  echo "dist-check: make dist in this working tree"
  JOBS="${JOBS:-8}" tools/dist.sh >"$base/dist-here.log" 2>&1 || {
    tail -n 30 "$base/dist-here.log"
    exit 1
  }
  compare+=("$root")
fi
failed=0
first=${clones[0]}/build/dist
names=$(cd "$first" && ls)
for other in "${compare[@]}"; do
  if [[ $(cd "$other/build/dist" && ls) != "$names" ]]; then
    echo "dist-check: ${other#"$root"/}/build/dist holds other files than $first" >&2
    failed=1
    continue
  fi
  for name in $names; do
    if ! cmp -s "$first/$name" "$other/build/dist/$name"; then
      echo "dist-check: $name differs between ${first#"$root"/} and ${other#"$root"/}" >&2
      failed=1
    fi
  done
done
if ((failed)); then
  exit 1
fi
echo "dist-check: byte-identical in ${#compare[@]} comparisons against the first clone:"
tr -d '\r' <"$first/SHA256SUMS" | sed 's/^/  /'
