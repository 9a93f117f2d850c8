#!/usr/bin/env bash
# `trelvane-cli --list-profiles` on a copy of the program folder: the shipped catalogue in
# catalogue order, a user profile behind the built-in ones, and a malformed catalogue reported
# on stderr with a non-zero exit after the profiles read so far.
set -u
prog=${1:?program folder}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/prog" "$tmp/home"
cp -r "$prog/trelvane-cli" "$prog/format.dat" "$prog/LibAV" "$tmp/prog/"
cli="$tmp/prog/trelvane-cli"
fail=0
check() { # description, condition result
  if [ "$2" -ne 0 ]; then echo "FAIL: $1"; fail=1; fi
}

out=$("$cli" --home "$tmp/home" --list-profiles); rc=$?
check "shipped catalogue lists with exit 0 (rc=$rc)" $rc
n=$(printf '%s\n' "$out" | wc -l)
[ "$n" -ge 60 ]; check "at least 60 profiles, got $n" $?
# Every category 1..10 is present, in ascending order, and indexes count from 0.
cats=$(printf '%s\n' "$out" | cut -f2 | cut -d' ' -f1 | uniq | tr '\n' ' ')
[ "$cats" = "1 2 3 4 5 6 7 8 9 10 " ]; check "categories in order: '$cats'" $?
[ "$(printf '%s\n' "$out" | head -1 | cut -f1)" = "0" ]; check "first index is 0" $?
printf '%s\n' "$out" | grep -qP '^\d+\t8 Nokia 3-series\tNokia 3110C\t\.3gp$'
check "3110 classic listed as a 3GP profile" $?
printf '%s\n' "$out" | grep -qP '^\d+\t9 Common Video\tMPEG-1 Video\t\.mpg$'
check "MPEG-1 listed under Common Video" $?

# A user profile based on profile 0 follows the built-in ones.
printf '[Save_1]\r\nIndex=0\r\nName=My phone\r\ncategoryid=11\r\nWidth=176\r\n' > "$tmp/home/User.ini"
out=$("$cli" --home "$tmp/home" --list-profiles); rc=$?
check "with User.ini (rc=$rc)" $rc
last=$(printf '%s\n' "$out" | tail -1)
ext=$(printf '%s\n' "$out" | head -1 | cut -f4)
[ "$last" = "$n	11 User Defined	My phone	$ext" ]; check "user profile line: '$last'" $?

# A malformed catalogue: the second profile's width is not a number.
awk 'BEGIN{c=0} /<Width>/{c++; if(c==2){sub(/<Width>[0-9]*</,"<Width>wide<")}} {print}' \
  "$prog/format.dat" > "$tmp/prog/format.dat"
out=$("$cli" --home "$tmp/home" --list-profiles 2>"$tmp/err"); rc=$?
[ $rc -ne 0 ]; check "malformed catalogue exits non-zero" $?
grep -q '"wide"' "$tmp/err"; check "error names the bad text: $(cat "$tmp/err")" $?
[ "$(printf '%s\n' "$out" | grep -c .)" -eq 1 ]; check "the one complete profile before it is listed" $?

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
