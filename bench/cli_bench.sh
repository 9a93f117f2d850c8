#!/usr/bin/env bash
# trelvane-cli against the ffmpeg command line on the same work.
#
#   bench/cli_bench.sh [PROGRAM_DIR] [RUNS]
#
# A 20-second 720p H.264 source is converted with two profiles (an MPEG-4 3GP one and an
# H.264 MKV one), each by trelvane-cli and by the ffmpeg command that `trelvane-cli --dry-run`
# prints for the same task. Runs alternate (cli, ffmpeg, cli, ffmpeg ...) so that a change in
# the machine's load hits both alike. Wall time and peak memory come from /usr/bin/time -v;
# the ratios are trelvane-cli / ffmpeg (below 1: trelvane-cli is faster or smaller).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/Trelvane}
runs=${2:-3}
cli="$prog/trelvane-cli"
[ -x "$cli" ] || { echo "no trelvane-cli in $prog" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package \"time\")" >&2; exit 2; }

PROFILES=("Nokia 7610" "MKV Video") # MPEG-4 in 3GP; H.264 in MKV

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/cli" "$tmp/ff"

src="$tmp/source_720p.mp4"
echo "making the source: 20 s, 1280x720, H.264 + AAC stereo ..."
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20,aformat=channel_layouts=stereo" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$src"

# "seconds kbytes" of one measured command
measure() {
  local log="$tmp/time.log"
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$tmp/run.err" || {
    echo "failed: $*" >&2; cat "$tmp/run.err" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.3f %d\n", s, m }' "$log"
}

mean() { awk '{ s += $1 } END { printf "%.3f", s / NR }'; }

printf "\n%-12s %-8s %10s %10s %12s %12s %8s %8s\n" profile tool "wall s" "(min)" "peak MB" "(min)" "t ratio" "m ratio"
for profile in "${PROFILES[@]}"; do
  # The equivalent command line, writing into the ffmpeg folder.
  dry=$("$cli" -p "$profile" -o "$tmp/ff" --dry-run "$src")
  ffout=$(sed -n 1p <<<"$dry")
  ffcmd=$(sed -n 2p <<<"$dry")
  : >"$tmp/cli.times"; : >"$tmp/ff.times"
  for ((r = 1; r <= runs; r++)); do
    rm -f "$tmp"/cli/*
    measure "$cli" -p "$profile" -o "$tmp/cli" "$src" >>"$tmp/cli.times"
    rm -f "$ffout"
    measure bash -c "exec $ffcmd" >>"$tmp/ff.times"
  done
  cliout=$(ls "$tmp"/cli/*)
  cw=$(cut -d' ' -f1 "$tmp/cli.times" | mean); fw=$(cut -d' ' -f1 "$tmp/ff.times" | mean)
  cm=$(cut -d' ' -f2 "$tmp/cli.times" | mean); fm=$(cut -d' ' -f2 "$tmp/ff.times" | mean)
  cwmin=$(cut -d' ' -f1 "$tmp/cli.times" | sort -n | head -1)
  fwmin=$(cut -d' ' -f1 "$tmp/ff.times" | sort -n | head -1)
  cmmin=$(cut -d' ' -f2 "$tmp/cli.times" | sort -n | head -1)
  fmmin=$(cut -d' ' -f2 "$tmp/ff.times" | sort -n | head -1)
  tr=$(awk -v a="$cw" -v b="$fw" 'BEGIN { printf "%.2f", a / b }')
  mr=$(awk -v a="$cm" -v b="$fm" 'BEGIN { printf "%.2f", a / b }')
  printf "%-12s %-8s %10s %10s %12.1f %12.1f %8s %8s\n" "${profile:0:12}" cli "$cw" "$cwmin" \
    "$(awk -v k="$cm" 'BEGIN { print k / 1024 }')" "$(awk -v k="$cmmin" 'BEGIN { print k / 1024 }')" "$tr" "$mr"
  printf "%-12s %-8s %10s %10s %12.1f %12.1f\n" "" ffmpeg "$fw" "$fwmin" \
    "$(awk -v k="$fm" 'BEGIN { print k / 1024 }')" "$(awk -v k="$fmmin" 'BEGIN { print k / 1024 }')"
  # Both wrote the same kind of file.
  for f in "$cliout" "$ffout"; do
    printf "%-21s %s\n" "" "$(basename "$f"): $(ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0 "$f" | tr '\n' ' ')"
  done
done
echo
echo "ffmpeg command (last profile): $ffcmd"
