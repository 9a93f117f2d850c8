#!/usr/bin/env bash
# tools/publish_update.py: versions the program would read as no newer are refused, programs
# are marked in the manifest so that they stay executable, and names the program refuses are
# refused before anything is published.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
tool="$src/tools/publish_update.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

mkdir -p "$tmp/new/LibAV"
printf '#!/bin/sh\n' > "$tmp/new/Trelvane"; chmod 755 "$tmp/new/Trelvane"
printf 'catalogue' > "$tmp/new/format.dat"; chmod 644 "$tmp/new/format.dat"
printf 'lib' > "$tmp/new/LibAV/libx.so"; chmod 755 "$tmp/new/LibAV/libx.so"

publish() { python3 "$tool" --base-url https://u.example "$@" "$tmp/new" "$tmp/out" >"$tmp/log" 2>&1; }

# Versions, against the project's own (4.5) and against one given.
for case in "4.6 0" "5 0" "5.0 0" "4.60 0" "4.51 0" "4.10 1" "4.50 1" "4.5 1" "4.4 1" "4.6.1 1" "4,6 1" "abc 1"; do
  set -- $case
  publish --version "$1"; got=$?
  [ $((got != 0)) = "$2" ] || { echo "version $1: exit $got, wanted refusal=$2: $(cat "$tmp/log")"; fail=1; }
done
publish --version 4.10 && { echo "4.10 accepted"; fail=1; }
grep -q 'reads as 4.1' "$tmp/log" || { echo "4.10: $(cat "$tmp/log")"; fail=1; }
publish --version 4.6 --current-version 4.6 && { echo "4.6 after 4.6 accepted"; fail=1; }
publish --version 4.7 --current-version 4.6 || { echo "4.7 after 4.6 refused: $(cat "$tmp/log")"; fail=1; }

# The manifest: programs carry "Program:", other files "Folder: ".
rm -rf "$tmp/out"
publish --version 4.6 || { echo "publish failed: $(cat "$tmp/log")"; fail=1; }
expected="4.6
Trelvane 4.6 is available. Download and install it now?
<download>
https://u.example/update/trelvanepro/4.6/Trelvane_
Program:
https://u.example/update/trelvanepro/4.6/format.dat_
Folder: 
https://u.example/update/trelvanepro/4.6/LibAV/libx.so_
Program:\\LibAV\\
<end>"
[ "$(cat "$tmp/out/update/trelvanepro/up.txt")" = "$expected" ] || {
  echo "manifest:"; cat "$tmp/out/update/trelvanepro/up.txt"; fail=1; }

# Names the program refuses.
for bad in Window.ini Tasks.journal Tasks.journal.damaged Tasks.journal.damaged-2 Output/x Snapshot/y; do
  rm -rf "$tmp/new2"; cp -a "$tmp/new" "$tmp/new2"; mkdir -p "$(dirname "$tmp/new2/$bad")"
  echo x > "$tmp/new2/$bad"
  python3 "$tool" --version 4.6 --base-url https://u.example "$tmp/new2" "$tmp/out2" >/dev/null 2>&1 &&
    { echo "$bad accepted"; fail=1; }
done
rm -rf "$tmp/new2"; cp -a "$tmp/new" "$tmp/new2"; echo x > "$tmp/new2/Upgrad"
python3 "$tool" --version 4.6 --suffix e --base-url https://u.example "$tmp/new2" "$tmp/out2" >/dev/null 2>&1 &&
  { echo "a download named Upgrade accepted"; fail=1; }

exit $fail
