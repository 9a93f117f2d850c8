#!/usr/bin/env bash
# Both programs refuse to start without the engine library in "LibAV": the same warning text,
# a non-zero exit, and the main window never opens.
set -u
prog=${1:?program folder}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$prog/Trelvane" "$prog/trelvane-cli" "$prog/format.dat" "$tmp/"
expected="Can not find required files, please reinstall!"
fail=0

err=$("$tmp/trelvane-cli" --list-profiles 2>&1 >/dev/null); rc=$?
if [ $rc -eq 0 ] || [ "$err" != "$expected" ]; then
  echo "trelvane-cli: rc=$rc stderr='$err'"; fail=1
fi

export TRELVANE_MESSAGE_LOG="$tmp/messages.log"
# Its own temporary folder: a copy of Trelvane run by another test is not a first copy here.
export TMPDIR="$tmp" TRELVANE_NO_SPLASH=1
timeout 30 "$tmp/Trelvane" -platform offscreen; rc=$?
if [ $rc -eq 0 ] || [ $rc -eq 124 ]; then echo "Trelvane: rc=$rc"; fail=1; fi
if [ "$(cat "$tmp/messages.log" 2>/dev/null)" != "warning: $expected" ]; then
  echo "Trelvane messages: $(cat "$tmp/messages.log" 2>/dev/null)"; fail=1
fi

# With the library back in place, the CLI starts.
mkdir "$tmp/LibAV" && cp "$prog/LibAV/"*.so "$tmp/LibAV/"
"$tmp/trelvane-cli" --version >/dev/null 2>&1 || { echo "trelvane-cli with LibAV failed"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
