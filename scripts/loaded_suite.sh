#!/usr/bin/env bash
# Runs the whole test suite several times in a row at `ctest -j2` while an x264 conversion
# keeps one core busy the whole time, to show that no test depends on the machine's speed.
#
#   scripts/loaded_suite.sh [build folder] [runs]      (defaults: build, 10)
#
# Stops at the first failing run; prints each run's result, wall time and load average.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-10}
[[ -f $build/CTestTestfile.cmake ]] || { echo "no built tree in $build" >&2; exit 2; }

work=$(mktemp -d)
loader=
cleanup() {
  if [[ -n $loader ]]; then
    local children
    children=$(pgrep -P "$loader")
    kill "$loader" 2>/dev/null
    [[ -n $children ]] && kill $children 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/load.mp4" || exit 2
( while :; do
    ffmpeg -nostdin -loglevel error -threads 1 -i "$work/load.mp4" \
      -c:v libx264 -threads 1 -preset medium -f null - </dev/null
  done ) &
loader=$!

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  (cd "$build" && ctest -j2 --output-on-failure) > "$work/run.log" 2>&1
  rc=$?
  summary=$(grep -E 'tests passed|tests failed' "$work/run.log" | tail -1)
  echo "run $i: $summary; $(( $(date +%s) - start )) s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  if (( rc != 0 )); then
    grep -E 'Failed|\*\*\*' "$work/run.log"
    exit 1
  fi
done
