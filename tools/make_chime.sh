#!/usr/bin/env bash
# Makes resources/Complete.wav: a short two-note chime with soft bell partials.
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/Complete.wav"}
note() { # frequency, start
  echo "(gte(t,$2))*(0.34*sin(2*PI*$1*(t-$2))*exp(-3.2*(t-$2))+0.16*sin(2*PI*$1*2.01*(t-$2))*exp(-5*(t-$2))+0.07*sin(2*PI*$1*3.02*(t-$2))*exp(-7*(t-$2)))"
}
expr="$(note 987.77 0)+$(note 1318.51 0.16)"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc='${expr}':s=44100:d=1.4" \
  -af "afade=t=in:d=0.005,afade=t=out:st=1.1:d=0.3" -c:a pcm_s16le -ac 1 "$out"
