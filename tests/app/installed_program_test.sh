#!/usr/bin/env bash
# The program as `cmake --install` lays it out, started from the installed folder: trelvane-cli
# lists the catalogue and converts a file, and the window program starts (offscreen), answers
# a second start and ends. A writable installed folder (a portable install) keeps the settings
# and outputs in itself; one that cannot be written (a system-wide install) keeps them in
# ~/.local/share/Trelvane/. Exit 77 (a skip) where no folder can be made unwritable for this
# user.
set -u
prog=${1:?program folder}
build=$(dirname "$prog")
for tool in cmake ffmpeg ffprobe /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
tmp=$(mktemp -d)
app="$tmp/prefix/lib/trelvane"
pid=
locked=0
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  wait 2>/dev/null
  if [ "$locked" = 1 ]; then chattr -i "$app" 2>/dev/null; chmod 755 "$app"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail=0

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 \
  || { echo "cmake --install failed:"; cat "$tmp/install.log"; exit 1; }
[ -x "$app/trelvane-cli" ] && [ -x "$app/Trelvane" ] || { echo "no installed programs in $app"; exit 1; }

# A home, a runtime folder and message boxes of this test's own.
mkdir -p "$tmp/home" "$tmp/run" "$tmp/media"
chmod 700 "$tmp/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" TMPDIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
  SDL_AUDIODRIVER=dummy TRELVANE_NO_SPLASH=1 TRELVANE_MESSAGE_LOG="$tmp/messages.txt"
share="$HOME/.local/share/Trelvane"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:duration=1 -pix_fmt yuv420p "$tmp/media/clip.mkv" || exit 1

# Waits up to $1 seconds for the command in the rest of the arguments to succeed.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}
listening() {
  local s
  s=$(find "$tmp/run" -maxdepth 1 -type s -name 'Olvex_Trelvane*' -print -quit)
  [ -n "$s" ] && /usr/bin/python3 -c 'import socket,sys; c=socket.socket(socket.AF_UNIX); c.connect(sys.argv[1])' "$s" 2>/dev/null
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# trelvane-cli from the installed folder: the whole catalogue, and a conversion into the
# default output folder ($1).
check_cli() {
  local where=$1 out rc
  out=$("$app/trelvane-cli" --list-profiles 2>"$tmp/cli.err"); rc=$?
  [ $rc -eq 0 ] || { echo "--list-profiles: rc=$rc $(cat "$tmp/cli.err")"; fail=1; }
  local want
  want=$(grep -c '<Profile ' "$app/format.dat")
  [ "$(printf '%s\n' "$out" | grep -c $'^[0-9]*\t')" -eq "$want" ] \
    || { echo "--list-profiles lists $(printf '%s\n' "$out" | wc -l) lines, the catalogue has $want"; fail=1; }
  printf '%s\n' "$out" | grep -q $'^0\t.*\tNokia N95\t' || { echo "--list-profiles: $out" | head -3; fail=1; }
  rm -f "$where/clip_(new).mp4"
  out=$(cd "$tmp/media" && "$app/trelvane-cli" -p "Nokia N95" clip.mkv 2>"$tmp/cli.err"); rc=$?
  [ $rc -eq 0 ] || { echo "conversion: rc=$rc $out $(cat "$tmp/cli.err")"; fail=1; }
  [ "$out" = "done: $tmp/media/clip.mkv -> $where/clip_(new).mp4" ] || { echo "conversion said: $out"; fail=1; }
  local got
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
          -of csv=p=0 "$where/clip_(new).mp4" 2>&1)
  [ "$got" = "mpeg4,320,240" ] || { echo "converted file in $where: '$got'"; fail=1; }
}

# The window program: starts, answers a second start (which ends at once), keeps its settings
# in $1, and ends on SIGTERM as at the end of a desktop session.
check_window() {
  local where=$1
  : >"$tmp/messages.txt"
  "$app/Trelvane" >"$tmp/window.log" 2>&1 &
  pid=$!
  wait_for 60 listening || { echo "the installed program never listened: $(cat "$tmp/window.log")"; fail=1; }
  timeout 30 "$app/Trelvane" >"$tmp/second.log" 2>&1 || { echo "second start: $(cat "$tmp/second.log")"; fail=1; }
  kill -0 "$pid" 2>/dev/null || { echo "the installed program ended by itself: $(cat "$tmp/window.log")"; fail=1; }
  wait_for 30 test -s "$where/Setup.ini" || { echo "no Setup.ini in $where"; fail=1; }
  for sub in Merge Output Snapshot; do
    [ -d "$where/$sub" ] || { echo "no $sub folder in $where"; fail=1; }
  done
  [ -s "$tmp/messages.txt" ] && { echo "messages: $(cat "$tmp/messages.txt")"; fail=1; }
  kill -TERM "$pid"
  wait_for 30 gone "$pid" || { echo "the installed program ignores SIGTERM"; fail=1; }
  wait "$pid" 2>/dev/null
  pid=
}

# A portable install: everything in the installed folder, nothing in the home.
check_cli "$app/Output"
check_window "$app"
[ -e "$share" ] && { echo "a writable program folder still wrote $share"; fail=1; }

# A system-wide install: the folder cannot be written (for root too, by the immutable flag).
rm -f "$app/Setup.ini" "$app/User.ini" "$app/Window.ini" "$app"/Tasks.journal*
chmod 555 "$app"
locked=1
if [ -w "$app" ]; then
  chattr +i "$app" 2>/dev/null
  if [ -w "$app" ]; then
    echo "skipped: this user writes $app whatever its permissions say (no immutable flag here)"
    exit 77
  fi
fi
check_cli "$share/Output"
check_window "$share"
[ -e "$app/Setup.ini" ] && { echo "Setup.ini was written into the locked program folder"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
