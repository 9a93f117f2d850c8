#!/usr/bin/env bash
# The desktop entries (the program folder's and the one for an install) pass
# desktop-file-validate, start the right program with the files they are given, and name icons
# that exist in the hicolor layout at every size.
set -u
prog=${1:?program folder}
build=$(dirname "$prog")
fail=0
command -v desktop-file-validate >/dev/null || { echo "needs desktop-file-validate"; exit 1; }

for entry in "$prog/trelvane.desktop" "$build/install/trelvane.desktop"; do
  [ -f "$entry" ] || { echo "missing $entry"; fail=1; continue; }
  out=$(desktop-file-validate "$entry" 2>&1) || { echo "$entry: $out"; fail=1; }
  [ -z "$out" ] || { echo "$entry: $out"; fail=1; }
  grep -q '^Exec=.*/Trelvane %F$' "$entry" || { echo "$entry: Exec does not take files"; fail=1; }
  grep -q '^GenericName=Video Converter$' "$entry" || { echo "$entry: generic name"; fail=1; }
  grep -q '^Categories=AudioVideo;Video;AudioVideoEditing;$' "$entry" || { echo "$entry: categories"; fail=1; }
  for type in video/mp4 video/x-msvideo video/x-matroska audio/mpeg audio/flac; do
    grep -q "^MimeType=.*$type;" "$entry" || { echo "$entry: no $type"; fail=1; }
  done
done
grep -q "^Exec=$prog/Trelvane %F$" "$prog/trelvane.desktop" || { echo "portable entry starts another program"; fail=1; }
icon=$(sed -n 's/^Icon=//p' "$prog/trelvane.desktop")
[ -f "$icon" ] || { echo "portable entry's icon $icon is missing"; fail=1; }

for size in 16 24 32 48 64 128 256; do
  png="$prog/icons/hicolor/${size}x${size}/apps/trelvane.png"
  got=$(identify -format '%wx%h' "$png" 2>/dev/null)
  [ "$got" = "${size}x${size}" ] || { echo "icon $png: '$got'"; fail=1; }
done

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
