#!/usr/bin/env bash
# The desktop entries: the program folder's, the one `cmake --install` writes for the prefix
# given at install time, and the one of a copied program folder. Each passes
# desktop-file-validate and starts the right program with the files it is given; GIO offers the
# installed one for video and MP2 audio; the icons exist in the hicolor layout at every size.
set -u
prog=${1:?program folder}
build=$(dirname "$prog")
fail=0
for tool in desktop-file-validate gio /usr/bin/python3 identify; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

# The program an entry starts, as GLib splits its Exec line (quotes and escapes undone).
exec_program() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(info.get_commandline().split(" %")[0] if info else "unreadable")
PY
}

check_entry() { # entry, expected program
  local entry=$1 want=$2 out got
  [ -f "$entry" ] || { echo "missing $entry"; fail=1; return; }
  out=$(desktop-file-validate "$entry" 2>&1) || { echo "$entry: $out"; fail=1; }
  [ -z "$out" ] || { echo "$entry: $out"; fail=1; }
  grep -q '^Exec=.* %F$' "$entry" || { echo "$entry: Exec does not take files"; fail=1; }
  grep -qxF "TryExec=$want" "$entry" || { echo "$entry: TryExec is not $want"; fail=1; }
  got=$(/usr/bin/python3 -c 'import shlex,sys; print(shlex.split(sys.argv[1])[0])' "$(exec_program "$entry")")
  [ "$got" = "$want" ] || { echo "$entry: starts '$got', not '$want'"; fail=1; }
  grep -q '^GenericName=Video Converter$' "$entry" || { echo "$entry: generic name"; fail=1; }
  grep -q '^Categories=AudioVideo;Video;AudioVideoEditing;$' "$entry" || { echo "$entry: categories"; fail=1; }
  for type in video/mp4 video/x-msvideo video/x-matroska audio/mpeg audio/mp2 audio/flac; do
    grep -q "^MimeType=.*$type;" "$entry" || { echo "$entry: no $type"; fail=1; }
  done
}

# The program folder of the build.
check_entry "$prog/trelvane.desktop" "$prog/Trelvane"
icon=$(sed -n 's/^Icon=//p' "$prog/trelvane.desktop")
[ -f "$icon" ] || { echo "portable entry's icon $icon is missing"; fail=1; }
for size in 16 24 32 48 64 128 256; do
  png="$prog/icons/hicolor/${size}x${size}/apps/trelvane.png"
  got=$(identify -format '%wx%h' "$png" 2>/dev/null)
  [ "$got" = "${size}x${size}" ] || { echo "icon $png: '$got'"; fail=1; }
done

# An install into a fresh prefix (with a space, which the Exec line must quote).
prefix="$tmp/fresh prefix"
if cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  entry="$prefix/share/applications/trelvane.desktop"
  check_entry "$entry" "$prefix/lib/trelvane/Trelvane"
  [ -x "$prefix/lib/trelvane/Trelvane" ] || { echo "no installed program"; fail=1; }
  grep -q '^Icon=trelvane$' "$entry" || { echo "installed entry's icon is not the theme's"; fail=1; }
  [ -f "$prefix/share/icons/hicolor/48x48/apps/trelvane.png" ] || { echo "no installed icon"; fail=1; }
  # GIO, seeing only this prefix's applications, offers Trelvane for each type.
  mkdir -p "$tmp/home" "$tmp/config" "$tmp/configdirs"
  for type in video/mp4 audio/mp2 audio/mpeg video/x-matroska; do
    out=$(env XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$prefix/share:/usr/share" \
              XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/configdirs" \
              gio mime "$type" 2>&1)
    printf '%s\n' "$out" | sed -n '/Registered applications/,/Recommended/p' \
      | grep -qx $'\ttrelvane.desktop' || { echo "gio mime $type: $out"; fail=1; }
    got=$(env XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$prefix/share:/usr/share" \
              XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/configdirs" \
              /usr/bin/python3 - "$type" <<'PY'
import sys
from gi.repository import Gio
for app in Gio.AppInfo.get_all_for_type(sys.argv[1]):
    if app.get_id() == "trelvane.desktop":
        print(app.get_filename())
PY
)
    [ "$got" = "$entry" ] || { echo "GIO for $type: '$got'"; fail=1; }
  done
else
  echo "cmake --install failed:"; cat "$tmp/install.log"; fail=1
fi

# A copy of the program folder somewhere else: started once, its entry starts the copy.
copy="$tmp/moved copy/Trelvane"
mkdir -p "$(dirname "$copy")"
cp -a "$prog" "$copy"
rm -f "$copy"/*.ini
mkdir -m 700 "$tmp/runtime"
env HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" TRELVANE_NO_SPLASH=1 \
    QT_QPA_PLATFORM=offscreen "$copy/Trelvane" >"$tmp/run.log" 2>&1 &
pid=$!
deadline=$((SECONDS + 60))
until grep -qxF "TryExec=$copy/Trelvane" "$copy/trelvane.desktop" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { echo "the copy ended:"; cat "$tmp/run.log"; break; }
  [ $SECONDS -lt $deadline ] || { echo "the copy's entry was not rewritten in 60 s"; break; }
  sleep 0.2
done
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
check_entry "$copy/trelvane.desktop" "$copy/Trelvane"
icon=$(sed -n 's/^Icon=//p' "$copy/trelvane.desktop")
[ "$icon" = "$copy/icons/hicolor/256x256/apps/trelvane.png" ] && [ -f "$icon" ] \
  || { echo "copied entry's icon: $icon"; fail=1; }
# The build's own folder is left as it is.
grep -qxF "TryExec=$prog/Trelvane" "$prog/trelvane.desktop" || { echo "build entry changed"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
