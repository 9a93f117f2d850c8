#!/usr/bin/env bash
# One copy per user: a second start hands over to the running copy and ends at once, without
# a window or a settings access; the running copy is told to come to the front. Two copies
# started at the same moment leave exactly one running.
set -u
prog=${1:?program folder}
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# A program folder of our own (its Setup.ini is written there) and a lock and socket of our
# own: the temporary folder decides where they live.
mkdir -p "$tmp/app" "$tmp/run"
cp -r "$prog/Trelvane" "$prog/LibAV" "$prog/format.dat" "$tmp/app/"
export TMPDIR="$tmp/run" TRELVANE_NO_SPLASH=1 QT_QPA_PLATFORM=offscreen
fail=0

"$tmp/app/Trelvane" >"$tmp/first.log" 2>&1 &
first=$!; pids+=("$first")
for _ in $(seq 1 100); do
  [ -S "$tmp/run/Olvex_Trelvane-$(id -u)" ] && break
  sleep 0.1
done
[ -S "$tmp/run/Olvex_Trelvane-$(id -u)" ] || { echo "first copy never listened"; fail=1; }

# Let the first copy finish starting (its first showing writes the start-day count).
for _ in $(seq 1 100); do
  [ -f "$tmp/app/Setup.ini" ] && break
  sleep 0.1
done
sleep 1
setup_before=$(stat -c %.9Y "$tmp/app/Setup.ini" 2>/dev/null || echo none)
start=$(date +%s%N)
timeout 10 "$tmp/app/Trelvane" >"$tmp/second.log" 2>&1; rc=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
if [ $rc -ne 0 ]; then echo "second copy: rc=$rc"; fail=1; fi
echo "second copy ended after ${elapsed} ms"
kill -0 "$first" 2>/dev/null || { echo "first copy is gone"; fail=1; }
setup_after=$(stat -c %.9Y "$tmp/app/Setup.ini" 2>/dev/null || echo none)
[ "$setup_before" = "$setup_after" ] || { echo "second copy touched Setup.ini"; fail=1; }
for _ in $(seq 1 50); do
  grep -q "raised by a second start" "$tmp/first.log" && break
  sleep 0.1
done
grep -q "raised by a second start" "$tmp/first.log" || { echo "first copy got no activation"; fail=1; }
kill "$first"
for _ in $(seq 1 50); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && { echo "first copy ignores SIGTERM"; kill -9 "$first"; fail=1; }
wait "$first" 2>/dev/null

# Two at once: one stays, the other ends by itself.
"$tmp/app/Trelvane" >/dev/null 2>&1 & a=$!; pids+=("$a")
"$tmp/app/Trelvane" >/dev/null 2>&1 & b=$!; pids+=("$b")
sleep 3
alive=0
kill -0 "$a" 2>/dev/null && alive=$((alive + 1))
kill -0 "$b" 2>/dev/null && alive=$((alive + 1))
[ $alive -eq 1 ] || { echo "simultaneous starts left $alive copies running"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
