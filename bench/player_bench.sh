#!/bin/bash
# CPU time of playing a 20 s 720p H.264 file with sound: our player (bench/player_cpu) against
# ffplay, both without a window and with SDL's dummy sound driver. Run by hand:
#   cmake --build build --target player_cpu trelvane_engine
#   bench/player_bench.sh [build folder]
# Prints user+sys seconds for: ffmpeg decoding everything as fast as it can (the floor);
# ffplay -nodisp (which skips the video entirely); ffplay with a window under Xvfb (display
# :${XVFB_DISPLAY:-60}, when Xvfb is installed); our player at the video's size (every picture
# converted to RGB); our player at the preview panel's size (366x206).
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

clip=$work/clip720.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=1280x720:r=25:d=20 \
    -f lavfi -i sine=f=440:r=44100:d=20 -c:v libx264 -preset veryfast -b:v 2M \
    -c:a aac -b:a 128k -shortest "$clip"

cpu() { # prints "user+sys wall" of a command
    /usr/bin/time -f "%U %S %e" -o "$work/t" "$@" >/dev/null 2>&1
    awk '{printf "%.2f s CPU (user %.2f, sys %.2f), %.1f s wall\n", $1 + $2, $1, $2, $3}' "$work/t"
}

echo "20 s 1280x720 H.264 + AAC, SDL_AUDIODRIVER=dummy, $(nproc) cores"
echo -n "ffmpeg decode only (-f null):      "
cpu ffmpeg -nostdin -loglevel quiet -i "$clip" -f null -
if command -v ffplay >/dev/null; then
    echo -n "ffplay -nodisp -autoexit:          "
    cpu ffplay -nodisp -autoexit -loglevel quiet "$clip"
    if command -v Xvfb >/dev/null; then
        disp=:${XVFB_DISPLAY:-60}
        Xvfb "$disp" -screen 0 1600x900x24 >/dev/null 2>&1 &
        xvfb=$!
        sleep 1
        echo -n "ffplay with a window (Xvfb):       "
        DISPLAY=$disp cpu ffplay -autoexit -loglevel quiet "$clip"
        kill "$xvfb"
        wait "$xvfb" 2>/dev/null || true
    fi
else
    echo "ffplay: not installed"
fi
echo -n "player_cpu, pictures at 1280x720:  "
cpu "$build/bench/player_cpu" "$build/Trelvane" "$clip"
echo -n "player_cpu, pictures at 366x206:   "
cpu "$build/bench/player_cpu" "$build/Trelvane" "$clip" 366 206
