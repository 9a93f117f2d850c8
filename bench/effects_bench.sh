#!/usr/bin/env bash
# The frame effect renderer's speed against the ffmpeg tool running a filter chain of
# comparable work on the same 720p frames, and the cost of effects in a whole conversion.
#
#   bench/effects_bench.sh [build folder] [runs]
#
# 1. frames: 50 frames of 1280x720 RGB24 in memory, painted with all twelve effects (Old Film
#    on, its overlay from "data/oldfilm.dat") 4 times over, against
#    ffmpeg -f rawvideo (the same frames, looped 4 times) with levels, contrast, saturation,
#    a pixelating down/up scale, box blur, unsharp, an emboss convolution, noise, channel
#    mixing and a multiply blend with the looping old-film clip, written to the null muxer.
#    Prints the median frames per second of each and the ratio (target: at least 2).
# 2. convert: a 20-second 1280x720 source converted at its own size (MPEG-4 part 2 and
#    x264) by the engine with all effects painted by the frame hook, against the same
#    conversion without the hook. Prints the median wall times and the ratio (target: at most
#    1.5).
# Runs alternate between the two sides so that a busy machine hurts both alike.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
driver=$build/bench/effects_bench
libav=$build/Trelvane/LibAV
oldfilm=$build/Trelvane/data/oldfilm.dat
[[ -x $driver ]] || { echo "build the target effects_bench first ($driver)" >&2; exit 2; }
[[ -f $oldfilm ]] || { echo "no $oldfilm (build trelvane_resources)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall() { # seconds of wall time of a command
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr.log" || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f\n", e - s }'
}

# --- 1. frames ------------------------------------------------------------------------------
frames=50
passes=4
raw=$work/frames.rgb
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v $frames \
  -pix_fmt rgb24 -f rawvideo "$raw"
chain="[1:v]scale=1280:720,format=gbrp[film];\
[0:v]colorlevels=rimin=0.1:gimin=0.1:bimin=0.1,eq=contrast=1.3:saturation=0.6,\
scale=320:180:flags=neighbor,scale=1280:720:flags=neighbor,boxblur=2:2,unsharp=5:5:1.0,\
convolution='-2 -1 0 -1 1 1 0 1 2:-2 -1 0 -1 1 1 0 1 2:-2 -1 0 -1 1 1 0 1 2:-2 -1 0 -1 1 1 0 1 2',\
noise=alls=15:allf=t,colorchannelmixer=rr=1.05:gg=0.95:bb=1.02,format=gbrp[v];\
[v][film]blend=all_mode=multiply,format=rgb24"
: >"$work/ours.txt"; : >"$work/theirs.txt"
for ((i = 0; i < runs; i++)); do
  "$driver" frames "$libav" "$oldfilm" "$raw" 1280 720 $passes | awk '{ print $3 }' >>"$work/ours.txt"
  t=$(wall ffmpeg -nostdin -loglevel error -stream_loop $((passes - 1)) -f rawvideo -pix_fmt rgb24 \
        -s 1280x720 -r 25 -i "$raw" -stream_loop -1 -i "$oldfilm" -filter_complex "$chain" \
        -frames:v $((frames * passes)) -f null -)
  awk -v t="$t" -v n=$((frames * passes)) 'BEGIN { printf "%.1f\n", n / t }' >>"$work/theirs.txt"
done
of=$(median <"$work/ours.txt"); ff=$(median <"$work/theirs.txt")
printf "frames 1280x720, all twelve effects: renderer %s fps, ffmpeg filters %s fps, ratio %s\n" \
  "$of" "$ff" "$(awk -v a="$of" -v b="$ff" 'BEGIN { printf "%.2f", a / b }')"
echo "  renderer runs: $(tr '\n' ' ' <"$work/ours.txt")  ffmpeg runs: $(tr '\n' ' ' <"$work/theirs.txt")"

# --- 2. whole conversions -------------------------------------------------------------------
src=$work/source_720p.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$src"
for codec in mpeg4 libx264; do
  : >"$work/on.txt"; : >"$work/off.txt"
  for ((i = 0; i < runs; i++)); do
    wall "$driver" convert "$libav" "$oldfilm" "$src" "$work/off_$i.mkv" $codec off >>"$work/off.txt"
    wall "$driver" convert "$libav" "$oldfilm" "$src" "$work/on_$i.mkv" $codec on >>"$work/on.txt"
    rm -f "$work/off_$i.mkv" "$work/on_$i.mkv"
  done
  on=$(median <"$work/on.txt"); off=$(median <"$work/off.txt")
  printf "convert 720p %-8s with effects %6.2f s, without %6.2f s, ratio %s\n" "$codec" "$on" "$off" \
    "$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }')"
  echo "  with: $(tr '\n' ' ' <"$work/on.txt")  without: $(tr '\n' ' ' <"$work/off.txt")"
done
