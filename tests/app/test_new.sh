#!/usr/bin/env bash
# vell new as a newcomer uses it: in an empty folder `vell new mygame` writes a game that runs
# and passes its own tests at once; a folder that is not empty is refused and left alone.
source "$(dirname "$0")/lib.sh"
vell=$1
homes_stay_empty=no  # the game runs as a newcomer starts it, without --data or --cache
cd "$work" || exit 1

out=$("$vell" new mygame 2>&1)
[ $? -eq 0 ] || fail "vell new exits with 0" "$out"
for next in "vell run mygame" "vell test mygame" "vell bundle mygame/Res" "vell pack mygame/StreamingAssets" "vell serve"; do
  [[ "$out" == *"$next"* ]] || fail "vell new names the next command: $next" "$out"
done
lines=$(wc -l < mygame/Resources/Definition)
[ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' mygame/Resources/Definition)" -eq "$lines" ] &&
  grep -q $'^bloadluaDecrypt:false\r$' mygame/Resources/Definition ||
  fail "the Definition's lines end with CR LF, plain scripts load" "$(od -c mygame/Resources/Definition | head -3)"

out=$("$vell" run mygame --fast --frames 5 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "vell run of the new game exits with 0, not $rc" "$out"
for text in "[game] Hello from mygame" "[game] Pulse started" '[game] logged in: {"code":0,"uid":"player1"'; do
  [[ "$out" == *"$text"* ]] || fail "the new game prints: $text" "$out"
done
[[ "$out" != *"rror"* ]] || fail "the new game runs without an error line" "$out"

out=$("$vell" test mygame --fast 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [[ "$out" == *"2 tests, 0 failed"* ]] || fail "vell test of the new game passes ($rc)" "$out"

out=$("$vell" bundle mygame/Res mygame/StreamingAssets/Res 2>&1)
[ $? -eq 0 ] && [[ "$out" == *"bundled 1 bundle (1 file)"* ]] || fail "its bundle source builds" "$out"
out=$("$vell" pack mygame/StreamingAssets --revision 2 --server cdn --quiet 2>&1)
[ $? -eq 0 ] && [ -f cdn/Res/hello ] && [ -f cdn/Lua/main.lua ] || fail "it packs for the content server as printed" "$out"

# Refusals: the folder is left as it was.
before=$(cd mygame && find . -type f | sort | xargs md5sum)
out=$("$vell" new mygame 2>&1)
rc=$?
[ "$rc" -eq 2 ] && [[ "$out" == *"vell new: mygame is not empty; give a new or an empty folder"* ]] ||
  fail "a non-empty folder is refused with 2, not $rc" "$out"
[ "$before" = "$(cd mygame && find . -type f | sort | xargs md5sum)" ] || fail "a refused folder is untouched" ""
touch afile
out=$("$vell" new afile 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"afile exists and is not a folder"* ]] || fail "a file is refused" "$out"
mkdir empty
out=$("$vell" new empty 2>&1)
[ $? -eq 0 ] && [ -f empty/StreamingAssets/Lua/main.lua ] || fail "an empty folder is filled" "$out"

finish
