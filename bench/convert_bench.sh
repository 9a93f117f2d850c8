#!/usr/bin/env bash
# Conversion speed and memory of the engine against the ffmpeg command line doing the same work
# (the engine's own CommandLine for the task), on a 20-second 1280x720 H.264 source at 30 fps
# and 4 Mbit/s with AAC sound.
#
#   bench/convert_bench.sh [build folder] [pairs] [case name ...]
#
# Per output it runs the engine and ffmpeg alternately (pairs times each: a busy machine hurts
# both alike) and prints the median and range of the per-pair wall-time ratio engine / ffmpeg,
# the median CPU-time ratio (user + system), the median peak-memory ratio (maximum resident set
# size from /usr/bin/time -v), and the load average before and after the case.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pairs=${2:-5}
shift $(($# < 2 ? $# : 2))
only=("$@")
driver=$build/bench/engine_convert
libav=$build/Trelvane/LibAV
[[ -x $driver ]] || { echo "build the target engine_convert first ($driver)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/source_720p30.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -ac 2 \
  -c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -bufsize 8M -pix_fmt yuv420p \
  -c:a aac -b:a 128k "$src"

# name, output extension, engine options
configs=(
  "3gp_mpeg4_aac|.3gp|vcodec=mpeg4 acodec=libfaac s=320x240 r=30 ar=44100 ac=2 ab=128000 vb=512000"
  "3gp_mpeg4_15fps|.3gp|vcodec=mpeg4 acodec=libfaac s=320x240 r=15 ar=44100 ac=2 ab=128000 vb=512000"
  "wmv2_wma|.wmv|vcodec=wmv2 acodec=wmav2 s=320x240 r=30 ar=44100 ac=2 ab=128000 vb=512000"
  "mkv_x264_360p|.mkv|vcodec=libx264 vpre=libx264-default s=640x360 r=30 vb=1000000 acodec=aac ar=48000 ac=2 ab=128000"
  "mkv_x264_360p_25|.mkv|vcodec=libx264 vpre=libx264-default s=640x360 r=25 vb=1000000 acodec=aac ar=48000 ac=2 ab=128000"
  "mkv_h264_720p|.mkv|vcodec=libx264 vpre=libx264-default"
)

# Runs a command under /usr/bin/time; prints "wall_seconds cpu_seconds kilobytes".
measure() {
  local log=$work/time.log
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || {
    echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /User time/ { cpu += $2 }
    /System time/ { cpu += $2 }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %.3f %d\n", s, cpu, kb }' "$log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

printf "%-18s %8s %8s %6s %13s %6s %8s %8s %6s  %s\n" output engine_s ffmpeg_s wall range cpu \
  engine_MB ffmpeg_MB mem "load before / after"
for config in "${configs[@]}"; do
  IFS='|' read -r name ext opts <<<"$config"
  if ((${#only[@]})) && [[ ! " ${only[*]} " =~ " $name " ]]; then continue; fi
  # shellcheck disable=SC2206
  options=($opts)
  mapfile -t args < <("$driver" "$libav" "$src" "$work/args$ext" --args "${options[@]}")
  : >"$work/pairs.txt"
  before=$(load)
  for ((i = 0; i < pairs; i++)); do
    ours=$work/ours_$i$ext; theirs=$work/theirs_$i$ext
    # The order within a pair alternates too, so neither side always runs first.
    if ((i % 2 == 0)); then
      e=$(measure "$driver" "$libav" "$src" "$ours" "${options[@]}")
      f=$(measure ffmpeg -loglevel error "${args[@]:0:${#args[@]}-1}" "$theirs")
    else
      f=$(measure ffmpeg -loglevel error "${args[@]:0:${#args[@]}-1}" "$theirs")
      e=$(measure "$driver" "$libav" "$src" "$ours" "${options[@]}")
    fi
    echo "$e $f" >>"$work/pairs.txt"
    rm -f "$ours" "$theirs"
  done
  after=$(load)
  # columns: engine wall cpu kb, ffmpeg wall cpu kb
  et=$(awk '{ print $1 }' "$work/pairs.txt" | median); ft=$(awk '{ print $4 }' "$work/pairs.txt" | median)
  wr=$(awk '{ print $1 / $4 }' "$work/pairs.txt" | median)
  lo=$(awk '{ print $1 / $4 }' "$work/pairs.txt" | sort -n | head -1)
  hi=$(awk '{ print $1 / $4 }' "$work/pairs.txt" | sort -n | tail -1)
  cr=$(awk '{ print $2 / $5 }' "$work/pairs.txt" | median)
  em=$(awk '{ print $3 }' "$work/pairs.txt" | median); fm=$(awk '{ print $6 }' "$work/pairs.txt" | median)
  awk -v n="$name" -v et="$et" -v ft="$ft" -v wr="$wr" -v lo="$lo" -v hi="$hi" -v cr="$cr" \
    -v em="$em" -v fm="$fm" -v lb="$before" -v la="$after" 'BEGIN {
    printf "%-18s %8.2f %8.2f %6.2f %6.2f-%-6.2f %6.2f %8.1f %8.1f %6.2f  %s / %s\n",
      n, et, ft, wr, lo, hi, cr, em / 1024, fm / 1024, em / fm, lb, la }'
done
