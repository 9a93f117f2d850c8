#!/usr/bin/env bash
# On a terminal trelvane-cli redraws one bar line per running task in place (carriage return,
# cursor up); into a pipe it writes plain lines without control characters.
set -u
prog=${1:?program folder}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
command -v script >/dev/null || { echo "needs script(1)"; exit 1; }

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=duration=2 -pix_fmt yuv420p "$tmp/a.mp4" || exit 1
cp "$tmp/a.mp4" "$tmp/b.mp4"
mkdir "$tmp/tty" "$tmp/pipe"

# Two tasks at a time under a pseudo-terminal.
script -qec "'$prog/trelvane-cli' -p 'MKV Video' -o '$tmp/tty' --jobs 2 '$tmp/a.mp4' '$tmp/b.mp4'" \
  "$tmp/tty.log" >/dev/null
rc=$?
[ $rc -eq 0 ] || { echo "tty run: rc=$rc"; fail=1; }
grep -q $'\r\x1b\\[K\\[[#.]*\\] *[0-9]*% a_(new).mkv' "$tmp/tty.log" || { echo "no redrawn bar for a"; fail=1; }
grep -q $'\x1b\\[2A' "$tmp/tty.log" || { echo "two bars are not redrawn in place"; fail=1; }
grep -q 'done: .*b.mp4 -> .*b_(new).mkv' "$tmp/tty.log" || { echo "no done line for b"; fail=1; }

# The same into a pipe: plain lines only. The interval between them (2 s) is set to none, so
# that a short run shows them.
TRELVANE_CLI_PROGRESS_MS=0 "$prog/trelvane-cli" -p 'MKV Video' -o "$tmp/pipe" --jobs 2 "$tmp/a.mp4" "$tmp/b.mp4" \
  >"$tmp/out.log" 2>"$tmp/err.log"
rc=$?
[ $rc -eq 0 ] || { echo "pipe run: rc=$rc"; cat "$tmp/err.log"; fail=1; }
if grep -q $'[\r\x1b]' "$tmp/out.log" "$tmp/err.log"; then echo "control characters in a pipe"; fail=1; fi
[ "$(grep -c '^done: ' "$tmp/out.log")" -eq 2 ] || { echo "done lines: $(cat "$tmp/out.log")"; fail=1; }
grep -q '^\[[#.]*\] *[0-9]*% ' "$tmp/err.log" || { echo "no plain progress line"; cat "$tmp/err.log"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
