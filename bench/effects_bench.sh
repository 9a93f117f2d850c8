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
#    Then the renderer alone, one effect at a time (the value it has in the full set): the
#    median milliseconds per 720p frame of each, and of all twelve together.
# 2. convert: 20-second 1280x720 sources converted at their own size (MPEG-4 part 2 and
#    x264) by the engine with all effects painted by the frame hook, against the same
#    conversion without the hook. Prints the median wall times and the ratio (target: at most
#    1.5), and also the conversion with the hook on but nothing painted ("hook": the engine's
#    own cost of handing every frame to the hook as RGB and back), so that the renderer's
#    share (with / hook) and the engine's (hook / without) show apart. Two sources: "synthetic"
#    (ffmpeg's testsrc2, flat colours that cost next to nothing to decode and encode: the
#    effects' worst case) and "camera" (the same with film grain, x264 at 6 Mbit/s, as a phone
#    or camera records 720p).
# 3. encoder: what the effects do to the encoder's own work. The same 100 frames, as they are
#    and as the effects leave them (decoded from a lossless conversion with the hook), encoded
#    from raw pictures by the ffmpeg tool at the bit rate of part 2; prints the CPU seconds of
#    each and the ratio painted / clean. Noise and grain give an encoder that searches (x264)
#    more to do, whoever paints them: that ratio is the least a conversion with effects can
#    cost over one without.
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
printf "frames 1280x720, all twelve effects: renderer %s fps, ffmpeg filters %s fps, ratio %s (load %s)\n" \
  "$of" "$ff" "$(awk -v a="$of" -v b="$ff" 'BEGIN { printf "%.2f", a / b }')" "$(cut -d' ' -f1 /proc/loadavg)"
echo "  renderer runs: $(tr '\n' ' ' <"$work/ours.txt")  ffmpeg runs: $(tr '\n' ' ' <"$work/theirs.txt")"

# --- 1b. the renderer alone, per effect ------------------------------------------------------
: >"$work/each.txt"
for ((i = 0; i < runs; i++)); do
  "$driver" each "$libav" "$oldfilm" "$raw" 1280 720 1 >>"$work/each.txt"
done
echo "renderer alone, ms per 1280x720 frame (median of $runs; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)):"
for e in Brightness Mosaic Contrast Saturation Blur Sharpen Emboss Noise OldFilm Red Green Blue All; do
  printf "  %-10s %6s   (runs: %s)\n" "$e" "$(awk -v e="$e" '$1 == e { print $2 }' "$work/each.txt" | median)" \
    "$(awk -v e="$e" '$1 == e { printf "%s ", $2 }' "$work/each.txt")"
done

# --- 2. whole conversions -------------------------------------------------------------------
synthetic=$work/synthetic_720p.mp4
camera=$work/camera_720p.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$synthetic"
ffmpeg -nostdin -loglevel error -f lavfi \
  -i "testsrc2=size=1280x720:rate=25:duration=20,noise=alls=10:allf=t+u" \
  -c:v libx264 -preset medium -b:v 6M -pix_fmt yuv420p "$camera"
for source in synthetic camera; do
  src=$work/${source}_720p.mp4
  for codec in mpeg4 libx264; do
    : >"$work/on.txt"; : >"$work/off.txt"; : >"$work/hook.txt"
    for ((i = 0; i < runs; i++)); do
      for mode in off hook on; do
        wall "$driver" convert "$libav" "$oldfilm" "$src" "$work/${mode}_$i.mkv" $codec $mode >>"$work/$mode.txt"
        rm -f "$work/${mode}_$i.mkv"
      done
    done
    on=$(median <"$work/on.txt"); off=$(median <"$work/off.txt"); hook=$(median <"$work/hook.txt")
    printf "convert 720p %-9s %-8s with effects %6.2f s, without %6.2f s, ratio %s (load %s)\n" "$source" "$codec" \
      "$on" "$off" "$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }')" "$(cut -d' ' -f1 /proc/loadavg)"
    printf "  hook on, nothing painted %6.2f s: hook / without %s, with effects / hook %s\n" "$hook" \
      "$(awk -v a="$hook" -v b="$off" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$on" -v b="$hook" 'BEGIN { printf "%.2f", a / b }')"
    echo "  with: $(tr '\n' ' ' <"$work/on.txt")  hook: $(tr '\n' ' ' <"$work/hook.txt")  without: $(tr '\n' ' ' <"$work/off.txt")"
  done
done

# --- 3. the encoder's share -----------------------------------------------------------------
cpu() { # user + system seconds of a command
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.log" \
    || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/time.txt"
}
"$driver" convert "$libav" "$oldfilm" "$synthetic" "$work/painted.mkv" ffv1 on >/dev/null
for kind in clean painted; do
  from=$synthetic; [[ $kind == painted ]] && from=$work/painted.mkv
  ffmpeg -nostdin -loglevel error -i "$from" -frames:v 100 -pix_fmt yuv420p -f rawvideo "$work/$kind.yuv"
done
rm -f "$work/painted.mkv"
for codec in mpeg4 libx264; do
  : >"$work/clean.txt"; : >"$work/painted.txt"
  for ((i = 0; i < runs; i++)); do
    for kind in clean painted; do
      cpu ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt yuv420p -s 1280x720 -r 25 -i "$work/$kind.yuv" \
        -c:v $codec -b:v 2M -f null - >>"$work/$kind.txt"
    done
  done
  c=$(median <"$work/clean.txt"); p=$(median <"$work/painted.txt")
  printf "encoder %-8s 100 synthetic frames: clean %5.2f s CPU, painted %5.2f s CPU, ratio %s\n" "$codec" "$c" "$p" \
    "$(awk -v a="$p" -v b="$c" 'BEGIN { printf "%.2f", a / b }')"
done
