#!/usr/bin/env bash
# One copy per user: a second start hands over to the running copy and ends at once, without
# a window or any access to the settings; the running copy is told to come to the front. Two
# copies started at the same moment leave exactly one running. A copy killed outright leaves
# nothing that stops the next start.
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
# own: the temporary and runtime folders decide where they live.
mkdir -p "$tmp/app" "$tmp/run"
chmod 700 "$tmp/run"
cp -r "$prog/Trelvane" "$prog/LibAV" "$prog/format.dat" "$tmp/app/"
export TMPDIR="$tmp/run" XDG_RUNTIME_DIR="$tmp/run" TRELVANE_NO_SPLASH=1 QT_QPA_PLATFORM=offscreen
fail=0

# Waits up to $1 seconds for the command in the rest of the arguments to succeed.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}
# Some copy accepts connections on the single-instance socket (a socket file left by a killed
# copy accepts none).
listening() {
  local s
  s=$(find "$tmp/run" -maxdepth 1 -type s -name 'Olvex_Trelvane*' -print -quit)
  [ -n "$s" ] && python3 -c 'import socket,sys; c=socket.socket(socket.AF_UNIX); c.connect(sys.argv[1])' "$s" 2>/dev/null
}
alive_count() {
  local n=0 p
  for p in "$@"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo $n
}
at_most_one_alive() { [ "$(alive_count "$@")" -le 1 ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
raised() { grep -q "raised by a second start" "$1"; }

# Hands over to the running copy: ends by itself with 0, never opens a settings file.
second_start() {
  local log=$1; shift
  strace -f -qq -e trace=open,openat,creat,rename,renameat,renameat2,unlink,unlinkat \
    -o "$log.trace" timeout 30 "$tmp/app/Trelvane" "$@" >"$log" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { echo "second copy: rc=$rc"; cat "$log"; fail=1; }
  if grep -E 'Setup\.ini|User\.ini' "$log.trace"; then
    echo "second copy touched the settings"; fail=1
  fi
}

"$tmp/app/Trelvane" >"$tmp/first.log" 2>&1 &
first=$!; pids+=("$first")
wait_for 60 listening || { echo "first copy never listened"; fail=1; }

second_start "$tmp/second.log"
kill -0 "$first" 2>/dev/null || { echo "first copy is gone"; fail=1; }
wait_for 30 raised "$tmp/first.log" || { echo "first copy got no activation"; fail=1; }

# Files on a later start's command line go to the running copy ("Open With" in a file manager).
: > "$tmp/a b.mp4"; : > "$tmp/c.mkv"
pushd "$tmp" >/dev/null
second_start "$tmp/second_files.log" "a b.mp4" "$tmp/c.mkv" # a relative name and a full one
popd >/dev/null
handed() { grep -q "2 files handed over by a second start" "$tmp/first.log"; }
wait_for 30 handed || { echo "the running copy got no files"; fail=1; }
kill "$first"
wait_for 30 gone "$first" || { echo "first copy ignores SIGTERM"; kill -9 "$first"; fail=1; }
wait "$first" 2>/dev/null

# Two at once: one stays, the other ends by itself.
"$tmp/app/Trelvane" >/dev/null 2>&1 & a=$!; pids+=("$a")
"$tmp/app/Trelvane" >/dev/null 2>&1 & b=$!; pids+=("$b")
wait_for 60 at_most_one_alive "$a" "$b" || echo "neither of two simultaneous starts ended"
alive=$(alive_count "$a" "$b")
[ "$alive" -eq 1 ] || { echo "simultaneous starts left $alive copies running"; fail=1; }
wait_for 60 listening || { echo "the remaining copy does not listen"; fail=1; }

# The remaining copy is killed outright: its lock and socket stay behind, and still the next
# start becomes the running copy, which a later start then finds.
kill -9 "$a" "$b" 2>/dev/null
wait "$a" "$b" 2>/dev/null
"$tmp/app/Trelvane" >"$tmp/after_kill.log" 2>&1 &
c=$!; pids+=("$c")
wait_for 60 listening || { echo "no copy listens after the kill"; fail=1; }
kill -0 "$c" 2>/dev/null || { echo "the start after a killed copy ended: $(cat "$tmp/after_kill.log")"; fail=1; }
second_start "$tmp/second_after_kill.log"
wait_for 30 raised "$tmp/after_kill.log" || { echo "the copy started after the kill got no activation"; fail=1; }
kill "$c"; wait "$c" 2>/dev/null

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
