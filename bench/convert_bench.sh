#!/usr/bin/env bash
# Conversion speed and memory of the engine against the ffmpeg command line doing the same work
# (the engine's own CommandLine for the task), on a 720p H.264 source of about 20 seconds.
#
#   bench/convert_bench.sh [build folder] [runs]
#
# Prints, per output, the median wall time and the peak memory (maximum resident set size,
# from /usr/bin/time -v) of both, and the ratios engine / ffmpeg. Runs alternate between the
# two so that a busy machine hurts both alike.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
driver=$build/bench/engine_convert
libav=$build/Trelvane/LibAV
[[ -x $driver ]] || { echo "build the target engine_convert first ($driver)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/source_720p.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$src"

# name, output extension, engine options
configs=(
  "3gp_mpeg4_aac|.3gp|vcodec=mpeg4 acodec=libfaac s=320x240 r=25 ar=44100 ac=2 ab=128000 vb=512000"
  "mkv_h264|.mkv|vcodec=libx264 vpre=libx264-default"
)

# Runs a command under /usr/bin/time; prints "seconds kilobytes".
measure() {
  local log=$work/time.log
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || {
    echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %d\n", s, kb }' "$log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-16s %10s %10s %8s %12s %12s %8s\n" output engine_s ffmpeg_s ratio engine_MB ffmpeg_MB ratio
for config in "${configs[@]}"; do
  IFS='|' read -r name ext opts <<<"$config"
  # shellcheck disable=SC2206
  options=($opts)
  mapfile -t args < <("$driver" "$libav" "$src" "$work/args$ext" --args "${options[@]}")
  : >"$work/engine.txt"; : >"$work/ffmpeg.txt"
  for ((i = 0; i < runs; i++)); do
    ours=$work/ours_$i$ext; theirs=$work/theirs_$i$ext
    measure "$driver" "$libav" "$src" "$ours" "${options[@]}" >>"$work/engine.txt"
    measure ffmpeg -loglevel error "${args[@]:0:${#args[@]}-1}" "$theirs" >>"$work/ffmpeg.txt"
    rm -f "$ours" "$theirs"
  done
  et=$(cut -d' ' -f1 "$work/engine.txt" | median); ft=$(cut -d' ' -f1 "$work/ffmpeg.txt" | median)
  em=$(cut -d' ' -f2 "$work/engine.txt" | median); fm=$(cut -d' ' -f2 "$work/ffmpeg.txt" | median)
  awk -v n="$name" -v et="$et" -v ft="$ft" -v em="$em" -v fm="$fm" 'BEGIN {
    printf "%-16s %10.2f %10.2f %8.2f %12.1f %12.1f %8.2f\n", n, et, ft, et / ft, em / 1024, fm / 1024, em / fm }'
done
