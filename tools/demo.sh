#!/usr/bin/env bash
# The demo: the host simulator plays the screen reader against the staged driver with the
# simulated card beside it, as one whole session: the interface version and the getters' state,
# the voices and a few command strings, the typical utterance, a paragraph in two voices with
# speed and pitch changes and a marker per sentence, a stop in the middle of a long text, a pause
# and resume. Lines that begin with "card:" are what the card received, decoded; "host:" lines
# are the host's calls and the index numbers it was told. Then the card's record is rendered as
# audio, <build-dir>/demo.wav (with eSpeak NG, by the native korvu-trace, built first if need be),
# and the last lines say where it is and how long it plays, whether every marker spoken was
# reported, and which markers a stop dropped on purpose.
#
#   tools/demo.sh <build-dir>
#
# A Windows build dir (holding vazaver.jls) runs under Wine and needs the prefix and server that
# tools/with-wine.sh sets up (make demo does); a native build dir runs directly.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: tools/demo.sh <build-dir>" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)

if [[ -f "$build_dir/vazaver.jls" ]]; then
  host=("${WINE:-wine}" "$build_dir/sim/host/korvu-host.exe")
  driver="$build_dir/stage/demo/vazaver.jls"
  card="$build_dir/stage/demo/korvudll.dll"
  : "${WINEPREFIX:?run it through tools/with-wine.sh <build-dir>, or set WINEPREFIX}"
  export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
else
  host=("$build_dir/sim/host/korvu-host")
  driver="$build_dir/stage/demo/vazaver.so"
  card="$build_dir/stage/demo/korvudll.so"
fi
for file in "${host[-1]}" "$driver" "$card"; do
  if [[ ! -f "$file" ]]; then
    echo "demo: $file is missing; build $build_dir first (make win32)" >&2
    exit 1
  fi
done

work="$build_dir/demo"
mkdir -p "$work"
unset KORVU_SIM_CONTROL

paragraph_one="Good evening. This is the first voice, at its own speed and pitch. It places a marker after every sentence."
paragraph_two="And this is the second voice. It speaks slower and lower. The host hears of each sentence it reaches."
long_text="The card has been given a long text. It goes on for a while. Sentence after sentence waits in its queue. \
The host will stop it before the end. Nothing after the stop will be spoken. Its markers will never come back. \
So the host gives them up. And numbers its next markers after the last one reported."
pause_text="Speech can be held in the middle. While it is paused no marker comes back. After the resume it goes on."

echo "Korvu speech driver demo: $driver"
echo "(host: what the screen reader calls and is told; card: what the simulated card received)"

# The Windows runtime writes text-mode line ends; show plain ones.
set +e
"${host[@]}" \
  --card-trace "$work/card.trace" --card-record "$work/card.record" \
  "$driver" \
  heading "Loaded: the interface version and the getters before Open" info \
  heading "Open: the card gets its six initialisation bytes" open info \
  heading "The voices" voices \
  heading "Command strings of the builders" commands \
  heading "The typical utterance: speed 7, marker 12, words" \
    speed 7 marker 12 words "Hello world" speak wait \
  heading "A paragraph in two voices, a marker per sentence" \
    voice Paul speed Paul pitch Paul say "$paragraph_one" \
    voice 1 speed 3 pitch 30 say "$paragraph_two" \
  heading "A stop in the middle of a long text" \
    voice kit pitch kit speed 5 queue "$long_text" poll 40 stop \
    say "After the stop." \
  heading "A pause and a resume" \
    voice Paul pitch 50 queue "$pause_text" poll 10 pause poll 30 resume wait \
  heading "Close" close \
  | tr -d '\r' | tee "$work/demo.out"
host_status=${PIPESTATUS[0]}
set -e

# The audio: the native korvu-trace renders the card's record (the Windows tools have no audio).
here=$(cd "$(dirname "$0")/.." && pwd)
trace="$here/build/native/sim/trace/korvu-trace"
wav="$build_dir/demo.wav"
audio_line="There is no audio: eSpeak NG or the native build is missing (see $work/audio.log)."
if [[ ! -x $trace ]]; then
  (cd "$here" && cmake --preset native && cmake --build --preset native -j8 --target korvu-trace) \
    >"$work/audio.log" 2>&1 || true
fi
if [[ -x $trace ]] && "$trace" --audio "$wav" "$work/card.record" >"$work/audio.out" 2>>"$work/audio.log"; then
  seconds=$(sed -n 's/^wrote .*, \([0-9.]*\) s of audio$/\1/p' "$work/audio.out")
  audio_line="The demo's audio is in $wav; it plays for ${seconds} seconds."
fi

# The verdict, from the host's own lines.
summary=$(tail -n 1 "$work/demo.out")
placed=$(sed -n 's/^\([0-9]*\) markers\{0,1\} placed, .*/\1/p' <<<"$summary")
reported=$(sed -n 's/^[0-9]* markers\{0,1\} placed, \([0-9]*\) reported, .*/\1/p' <<<"$summary")
dropped_lines=$(sed -n 's/^host: stop dropped \([0-9]*\) markers\{0,1\}: \(.*\)$/\1 \2/p' "$work/demo.out")
dropped=0
dropped_names=()
while read -r count names; do
  [[ -n $count ]] || continue
  dropped=$((dropped + count))
  dropped_names+=("$names")
done <<<"$dropped_lines"
missing=$(grep -c ' not reported after \| not a marker placed\| out of order' "$work/demo.out" || true)

echo
echo "$audio_line"
spoken=$((${placed:-0} - dropped))
if [[ $host_status -eq 0 && -n $placed && ${reported:-x} == "$spoken" && $missing -eq 0 ]]; then
  echo "Every marker spoken was reported: $reported of $spoken."
  verdict=0
else
  echo "NOT every marker spoken was reported: ${reported:-none} of $spoken (host exit status $host_status)."
  verdict=1
fi
if [[ $dropped -eq 0 ]]; then
  echo "No stop dropped a marker."
else
  joined=$(IFS=';'; echo "${dropped_names[*]}")
  echo "A stop dropped $dropped markers on purpose, before the card had spoken them: ${joined//;/, }."
fi
exit $verdict
