#!/usr/bin/env bash
# A batch of files converted by trelvane-cli with --jobs auto against the same ffmpeg commands
# run one after another.
#
#   bench/batch_bench.sh [PROGRAM_DIR] [PAIRS] [PROFILE ...]
#
# Eight sources of 10 to 24 seconds are made with the ffmpeg tool: four 1280x720 and four
# 640x480 (SD), half H.264, half MPEG-4 part 2, all with AAC stereo sound. Each profile
# (default: "Nokia 7610", MPEG-4 in 3GP, and "MKV Video", H.264) converts the whole batch, in
# turns: once through `trelvane-cli --jobs auto` (the rule of the window's "Automatic"), once
# through the ffmpeg commands `trelvane-cli --dry-run` prints, run one after another (and,
# for reference, once through `trelvane-cli --jobs 1`). PAIRS (default 3) such turns; the medians and the ratio trelvane-cli / ffmpeg are printed with the
# machine's core count and the load average at each measurement (the machine may be shared).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/Trelvane}
pairs=${2:-3}
shift $(( $# > 2 ? 2 : $# )) || true
profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=("Nokia 7610" "MKV Video")
cli="$prog/trelvane-cli"
[ -x "$cli" ] || { echo "no trelvane-cli in $prog" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src" "$tmp/cli" "$tmp/one" "$tmp/ff" "$tmp/home"

load() { uptime | sed 's/.*load average: //'; }
now() { date +%s.%N; }

echo "cores: $(nproc)   load average at start: $(load)"
echo "making 8 sources (720p and SD, H.264 and MPEG-4, 10..24 s) ..."
i=0
for source in "1280x720 libx264 10" "1280x720 mpeg4 12" "640x480 libx264 14" "640x480 mpeg4 16" \
            "1280x720 libx264 18" "1280x720 mpeg4 20" "640x480 libx264 22" "640x480 mpeg4 24"; do
  read -r size vcodec secs <<<"$source"
  i=$((i + 1))
  extra=(-preset veryfast)
  [ "$vcodec" = mpeg4 ] && extra=(-q:v 4)
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=25:duration=$secs" \
    -f lavfi -i "sine=frequency=$((300 + 60 * i)):sample_rate=48000:duration=$secs,aformat=channel_layouts=stereo" \
    -c:v "$vcodec" "${extra[@]}" -pix_fmt yuv420p -c:a aac -b:a 128k \
    "$tmp/src/s${i}_${size}_${vcodec}.mp4"
done
sources=("$tmp"/src/*.mp4)

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else printf "%.3f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

summary=()
for profile in "${profiles[@]}"; do
  echo
  echo "== $profile"
  # The ffmpeg commands for the same tasks, writing into the ffmpeg folder.
  "$cli" --home "$tmp/home" -p "$profile" -o "$tmp/ff" --dry-run "${sources[@]}" >"$tmp/dry.txt"
  awk 'NR % 2 == 0' "$tmp/dry.txt" >"$tmp/commands.txt"
  [ "$(wc -l <"$tmp/commands.txt")" -eq ${#sources[@]} ] || { echo "dry run failed" >&2; cat "$tmp/dry.txt" >&2; exit 1; }
  : >"$tmp/cli.times"; : >"$tmp/ff.times"; : >"$tmp/one.times"
  for ((r = 1; r <= pairs; r++)); do
    rm -f "$tmp"/cli/*
    l=$(load); t0=$(now)
    "$cli" --home "$tmp/home" -p "$profile" -o "$tmp/cli" --jobs auto "${sources[@]}" \
      >/dev/null 2>"$tmp/cli.err" || { cat "$tmp/cli.err" >&2; exit 1; }
    t1=$(now)
    chosen=$(grep -o 'converting [0-9]* files\? at a time' "$tmp/cli.err" | head -1 || true)
    c=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    echo "$c" >>"$tmp/cli.times"
    printf "  pair %d  trelvane-cli --jobs auto %8.3f s  (%s; load %s)\n" "$r" "$c" "$chosen" "$l"

    # The same batch one file at a time: Automatic must never be slower than this.
    rm -f "$tmp"/one/*
    l=$(load); t0=$(now)
    "$cli" --home "$tmp/home" -p "$profile" -o "$tmp/one" --jobs 1 "${sources[@]}" \
      >/dev/null 2>"$tmp/one.err" || { cat "$tmp/one.err" >&2; exit 1; }
    t1=$(now)
    o=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    echo "$o" >>"$tmp/one.times"
    printf "  pair %d  trelvane-cli --jobs 1     %8.3f s  (load %s)\n" "$r" "$o" "$l"

    rm -f "$tmp"/ff/*
    l=$(load); t0=$(now)
    while IFS= read -r cmd; do
      bash -c "exec ${cmd/#ffmpeg /ffmpeg -nostdin -loglevel error }" </dev/null || { echo "failed: $cmd" >&2; exit 1; }
    done <"$tmp/commands.txt"
    t1=$(now)
    f=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    echo "$f" >>"$tmp/ff.times"
    printf "  pair %d  ffmpeg one after another  %8.3f s  (load %s)\n" "$r" "$f" "$l"
  done
  cm=$(median <"$tmp/cli.times"); fm=$(median <"$tmp/ff.times"); om=$(median <"$tmp/one.times")
  ratio=$(awk -v a="$cm" -v b="$fm" 'BEGIN { printf "%.2f", a / b }')
  oratio=$(awk -v a="$cm" -v b="$om" 'BEGIN { printf "%.2f", a / b }')
  n_out=$(ls "$tmp/cli" | wc -l)
  printf "  median: trelvane-cli --jobs auto %s s, --jobs 1 %s s, ffmpeg %s s; auto/ffmpeg %s, auto/jobs-1 %s (%d outputs)\n" \
    "$cm" "$om" "$fm" "$ratio" "$oratio" "$n_out"
  first=$(ls "$tmp"/cli/* | head -1)
  printf "  output: %s\n" "$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$first" | tr '\n' ' ')"
  summary+=("$(printf "%-14s auto %8s s  jobs-1 %8s s  ffmpeg %8s s  auto/ffmpeg %s  auto/jobs-1 %s" "$profile" "$cm" "$om" "$fm" "$ratio" "$oratio")")
done
echo
echo "cores: $(nproc)   load average at end: $(load)"
printf '%s\n' "${summary[@]}"
