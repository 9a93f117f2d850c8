#!/usr/bin/env bash
# A merge against the same files converted one after another with the same profile: the CPU
# time of each (user + system of trelvane-cli and what it runs) and their ratio, and the disk
# space the merge takes besides its output (the "Merge" folder and the output folder, sampled
# while it runs).
#
#   bench/merge_bench.sh [PROGRAM_DIR] [SECONDS] [SIZE] [PROFILE]
#
# Three members are made with the ffmpeg tool, SECONDS long each (default 30) at SIZE (default
# 1280x720) with noise in the picture, of different kinds: picture and stereo sound at 25 fps,
# picture without sound at 30 fps, and a smaller picture with mono sound at 15 fps. PROFILE
# (default "Android Phone and Tablet 720p") converts them once with `trelvane-cli --merge` and
# once file by file (`--jobs 1`). Goals: CPU ratio at most 1.05, extra disk at most 1 % of the
# output's size. The machine's core count and load average are printed (it may be shared).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/Trelvane}
secs=${2:-30}
size=${3:-1280x720}
profile=${4:-Android Phone and Tablet 720p}
cli="$prog/trelvane-cli"
[ -x "$cli" ] || { echo "no trelvane-cli in $prog" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src" "$tmp/merge" "$tmp/files" "$tmp/home/Merge"

load() { uptime | sed 's/.*load average: //'; }
w=${size%x*}; h=${size#*x}
echo "cores: $(nproc)   load average at start: $(load)"
echo "making 3 members of $secs s at $size ..."
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=$size:rate=25:duration=$secs,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$secs,aformat=channel_layouts=stereo" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$tmp/src/1.mp4"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=$size:rate=30:duration=$secs,noise=alls=20:allf=t" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$tmp/src/2_mute.mp4"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=$((w / 2 / 2 * 2))x$((h / 2 / 2 * 2)):rate=15:duration=$secs,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=660:sample_rate=22050:duration=$secs" \
  -c:v mpeg4 -q:v 4 -c:a aac -b:a 64k "$tmp/src/3_small.mkv"
sources=("$tmp"/src/*)

# CPU seconds (user + system) of a command and its children.
cpu() {
  local t0 t1 me=$BASHPID # the subshell that runs and waits for the command
  t0=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$me/stat")
  "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  local tck; tck=$(getconf CLK_TCK)
  t1=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$me/stat")
  awk -v a="$t0" -v b="$t1" -v t="$tck" 'BEGIN { printf "%.2f\n", (b - a) / t }'
}

# The bytes of every file under the watched folders but the output, largest seen while the
# merge runs.
watch_extra() {
  local most=0 now
  while [ ! -e "$tmp/merge.done" ]; do
    now=$(find "$tmp/home/Merge" "$tmp/merge" -type f ! -name 'Bench_(new).*' -printf '%s\n' 2>/dev/null \
          | awk '{ s += $1 } END { print s + 0 }')
    [ "$now" -gt "$most" ] && most=$now
    sleep 0.2
  done
  echo "$most" >"$tmp/extra"
}

echo "== $profile"
echo "load average before the merge: $(load)"
watch_extra &
watcher=$!
merge_cpu=$(cpu "$cli" --home "$tmp/home" -p "$profile" -o "$tmp/merge" --merge Bench "${sources[@]}")
touch "$tmp/merge.done"
wait "$watcher"
output=$(ls "$tmp/merge"/Bench_\(new\).*)
out_bytes=$(stat -c %s "$output")
extra=$(cat "$tmp/extra")
echo "load average before the files: $(load)"
files_cpu=$(cpu "$cli" --home "$tmp/home" -p "$profile" -o "$tmp/files" --jobs 1 "${sources[@]}")
echo "load average at the end: $(load)"

awk -v m="$merge_cpu" -v f="$files_cpu" -v e="$extra" -v o="$out_bytes" 'BEGIN {
  printf "merge: %.2f s CPU   files one after another: %.2f s CPU   ratio %.3f (goal <= 1.05)\n", m, f, m / f
  printf "output: %d bytes   extra disk during the merge: %d bytes = %.3f %% (goal <= 1 %%)\n", o, e, 100 * e / o
}'
