#!/usr/bin/env bash
# Makes resources/data/oldfilm.dat: a 4-second, cleanly looping clip of pale film damage
# (grain, dust, flecks, vertical scratches) on near-white, to be multiplied onto a picture.
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/data/oldfilm.dat"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Scratch positions move on sine paths with a 4 s period, so frame 100 meets frame 0.
scratch='(lt(abs(X-(W*0.27+9*sin(2*PI*T/4))),0.9)*70+lt(abs(X-(W*0.71+14*sin(2*PI*T/2+1))),0.7)*55+lt(abs(X-(W*0.52+4*sin(2*PI*T))),0.6)*gt(mod(Y+T*200,W),90)*40)'
dust='(gt(random(1),0.99965)*150+gt(random(2),0.9994)*60)'
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "color=c=0xF6F2EA:s=320x240:r=25:d=4,format=gray" \
  -vf "geq=lum='clip(lum(X,Y)-${scratch}-${dust},0,255)',noise=alls=10:allf=t,gblur=sigma=0.5,format=yuv420p" \
  -c:v mpeg4 -q:v 3 -g 25 -an -f avi "$tmp/oldfilm.avi"
mkdir -p "$(dirname "$out")"
mv "$tmp/oldfilm.avi" "$out"
