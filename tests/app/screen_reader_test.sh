#!/usr/bin/env bash
# What a screen reader reads over the accessibility bus (AT-SPI), with the program on an X
# server of its own (xvfb-run) and a private session bus: scripts/atspi_dump.py --check passes
# for the main window with a task and for each dialog opened from it (every control named,
# every selector's choice readable, every value label read with its value).
set -u
prog=${1:?program folder}
src=$(cd "$(dirname "$0")/../.." && pwd)
for tool in xvfb-run dbus-run-session ffmpeg /usr/bin/python3; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "needs at-spi2-core"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 2 -pix_fmt yuv420p -c:v mpeg4 -c:a mp2 -shortest "$tmp/a.mp4" || exit 1
# A portable copy of the folder, so that the run writes no settings into the build.
cp -a "$prog" "$tmp/prog"
rm -f "$tmp/prog"/*.ini

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
tmp=$1 src=$2
dump="/usr/bin/python3 $src/scripts/atspi_dump.py"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$tmp/bus.log" 2>&1 &
bus=$!
deadline=$((SECONDS + 30))
until gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress \
      >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || { echo "no accessibility bus"; exit 1; }
  sleep 0.2
done
mkdir -m 700 "$tmp/runtime"
env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TRELVANE_NO_SPLASH=1 SDL_AUDIODRIVER=dummy \
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/runtime" HOME="$tmp" \
    "$tmp/prog/Trelvane" "$tmp/a.mp4" >"$tmp/prog.log" 2>&1 &
app=$!
windows() { $dump 2>/dev/null | grep -c '^  [a-z]'; }
# Until the task shows with its profile in the panel.
deadline=$((SECONDS + 60))
until $dump 2>/dev/null | grep -q 'combo box "Video encoder" = "[^"]'; do
  [ $SECONDS -lt $deadline ] || { echo "the window with its task never showed"; cat "$tmp/prog.log"; exit 1; }
  sleep 0.3
done
fail=0
$dump --check >"$tmp/main.txt" 2>&1 || { echo "main window:"; cat "$tmp/main.txt"; fail=1; }
for what in "menu item:Preferences...|push button:Cancel" "push button:Advanced|push button:Cancel" \
            "menu item:About|push button:OK" "menu item:Add Files|push button:Cancel" \
            "push button:Clip|push button:Cancel" "push button:Effect|push button:Cancel" \
            "push button:Crop|push button:Cancel" "push button:Merge|push button:Cancel"; do
  open=${what%|*} close=${what#*|}
  n=$(windows)
  $dump --press "$open" || { fail=1; continue; }
  deadline=$((SECONDS + 30))
  until [ "$(windows)" -gt "$n" ]; do
    [ $SECONDS -lt $deadline ] || { echo "$open opened nothing"; fail=1; break; }
    sleep 0.3
  done
  $dump --check >"$tmp/dialog.txt" 2>&1 || { echo "$open:"; cat "$tmp/dialog.txt"; fail=1; }
  $dump --press "$close"
  deadline=$((SECONDS + 30))
  until [ "$(windows)" -le "$n" ]; do
    [ $SECONDS -lt $deadline ] || { echo "$close did not close it"; fail=1; break; }
    sleep 0.3
  done
done
kill $app $bus 2>/dev/null
wait $app 2>/dev/null
exit $fail
INSIDE

xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$tmp/inside.sh" "$tmp" "$src" \
  2> >(grep -v '^dbus-daemon' >&2)
rc=$?
[ $rc -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $rc
