#!/usr/bin/env bash
# The include order of src/: every folder may include only the folders below it, and only the
# platform layer includes windows.h. A plain text check, no compiler: it reads each
# `#include "folder/..."` line of src/ and fails on one that runs against the order below, and on a
# file name that two folders of src/ both use.
#
#   tools/check-includes.sh [source root] [sim root] [port folder]
#       (default: the src/, sim/ and tests/posix/ of this tree)
#
#   driver     the driver classes and their member definitions; joins everything below
#   control    the command language                  -> util
#   voices     the voice registry                    -> util
#   device     the card library's connection        -> platform, util
#   settings   the settings file's keys              -> platform, util
#   platform   the operating system                  -> (nothing but itself)
#   util       small helpers                         -> (nothing)
#
# A folder always includes itself. Every include names its folder under src/. The simulators of
# sim/ have an order of their own, checked the same way (the block "The include order of sim/").
set -uo pipefail

src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}
sim=${2:-$(cd "$(dirname "$0")/.." && pwd)/sim}
port=${3:-$(cd "$(dirname "$0")/.." && pwd)/tests/posix}

allowed() {
  case $1 in
    driver) echo "driver control voices device settings platform util" ;;
    control) echo "control util" ;;
    voices) echo "voices util" ;;
    device) echo "device platform util" ;;
    settings) echo "settings platform util" ;;
    platform) echo "platform" ;;
    util) echo "" ;;
    *) return 1 ;;
  esac
}

# Includes that run against the order, each with its reason beside it: "<file> <included>".
exceptions=()

is_exception() {
  local entry
  for entry in "${exceptions[@]}"; do
    [[ $entry == "$1 $2" ]] && return 0
  done
  return 1
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  folder=${relative%%/*}
  if [[ $folder == "$relative" ]]; then
    fail "src/$relative: a source outside every folder"
    continue
  fi
  if ! permitted=$(allowed "$folder"); then
    fail "src/$relative: the folder $folder has no place in the include order"
    continue
  fi
  checked=$((checked + 1))
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([Ww]indows\.h)\> ]] &&
      [[ $relative != platform/win32/* ]]; then
      fail "src/$relative:$line_number: only src/platform/win32/ includes windows.h"
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    target=${included%%/*}
    if [[ $target == "$included" ]]; then
      fail "src/$relative:$line_number: \"$included\" names no folder under src/"
      continue
    fi
    if [[ " $permitted " == *" $target "* ]] || is_exception "$relative" "$included"; then
      continue
    fi
    fail "src/$relative:$line_number: $folder may not include $included ($folder includes only: ${permitted:-nothing})"
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# A name says which file is meant: no two folders of src/ hold files of the same name (a source and
# its header in one folder share theirs).
declare -A folder_of_name=()
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  name=${relative##*/}
  name=${name%.*}
  folder=${relative%/*}
  if [[ -n ${folder_of_name[$name]:-} && ${folder_of_name[$name]} != "$folder" ]]; then
    fail "src/$relative: the name $name is also in src/${folder_of_name[$name]}/"
  fi
  folder_of_name[$name]=$folder
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# The include order of sim/, bottom to top (sim/CMakeLists.txt adds the folders in this order):
#
#   language   the card's byte language: control language, byte queue, record, trace decoder
#   hostview   the operation table as the host sees it      -> (nothing but itself)
#   card       the simulated card and its attach contract    -> language
#   tap        the pass-through card library (korvu-tap)     -> language
#   audio      the card's speech as audio                    -> card, language
#   host       the host simulator                            -> audio, card, language, hostview
#   trace      the korvu-trace program                       -> audio, card, language
#
# A folder's headers are included through its prefix (korvu_sim/card_model.h is sim/card's); a
# name without a folder must be a file beside the one that includes it. Only platform_*.cpp files
# and tests include the system's library calls (windows.h, dlfcn.h, link.h). The host's platform
# file alone may include the driver's platform layer (src/platform/, prefix platform/): its check
# walks the driver's own card search.
sim_allowed() {
  case $1 in
    language) echo "language" ;;
    hostview) echo "hostview" ;;
    card) echo "card language" ;;
    tap) echo "tap language" ;;
    audio) echo "audio card language" ;;
    host) echo "host audio card language hostview" ;;
    trace) echo "trace audio card language" ;;
    *) return 1 ;;
  esac
}
sim_folder_of_prefix() {
  case $1 in
    korvu_language) echo language ;;
    hostview) echo hostview ;;
    korvu_sim) echo card ;;
    korvu_tap) echo tap ;;
    korvu_audio) echo audio ;;
    korvu_host) echo host ;;
    *) return 1 ;;
  esac
}

sim_checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$sim"/}
  folder=${relative%%/*}
  if [[ $folder == "$relative" ]]; then
    fail "sim/$relative: a source outside every folder"
    continue
  fi
  if ! permitted=$(sim_allowed "$folder"); then
    fail "sim/$relative: the folder $folder has no place in the include order of sim/"
    continue
  fi
  sim_checked=$((sim_checked + 1))
  name=${relative##*/}
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([Ww]indows\.h|dlfcn\.h|link\.h)\> ]] &&
      [[ $name != platform_* && $relative != */tests/* ]]; then
      fail "sim/$relative:$line_number: only platform_*.cpp files and tests include ${BASH_REMATCH[1]}"
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    prefix=${included%%/*}
    if [[ $prefix == "$included" ]]; then
      [[ -f ${file%/*}/$included ]] ||
        fail "sim/$relative:$line_number: \"$included\" names no folder and is not beside the file"
      continue
    fi
    if [[ $prefix == platform && $folder == host && $name == platform_* &&
      -f $src/$included ]]; then
      continue
    fi
    if ! target=$(sim_folder_of_prefix "$prefix"); then
      fail "sim/$relative:$line_number: \"$included\" is no folder's prefix in sim/"
      continue
    fi
    [[ " $permitted " == *" $target "* ]] && continue
    fail "sim/$relative:$line_number: $folder may not include $included (sim/$target; $folder includes only: $permitted)"
  done <"$file"
done < <(find "$sim" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
checked_sim_line="; $sim_checked files of $sim"

# The native port is the platform layer for POSIX, kept under tests/: it includes only
# src/platform/ and its own files (named "posix/..."), and never windows.h.
[[ -d $port ]] || fail "$port: no folder of the POSIX port there"
port_checked=0
while IFS= read -r -d '' file; do
  relative=tests/posix/${file#"$port"/}
  port_checked=$((port_checked + 1))
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([Ww]indows\.h)\> ]]; then
      fail "$relative:$line_number: only src/platform/win32/ includes windows.h"
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    if [[ $included != platform/* && $included != posix/* ]]; then
      fail "$relative:$line_number: the POSIX port may not include $included (it includes only: platform posix)"
    fi
  done <"$file"
done < <(find "$port" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [[ $failures -gt 0 ]]; then
  echo "include order: $failures findings (includes against the order, names used twice)" >&2
  exit 1
fi
echo "include order: $checked files of $src${checked_sim_line:-}; $port_checked files of $port, every include in order"
