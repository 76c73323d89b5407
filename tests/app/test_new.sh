#!/usr/bin/env bash
# vell new as a newcomer uses it: in an empty folder `vell new mygame` writes a game whose screen
# shows its greeting and a pulsing panel, whose own tests pass, and on which each command that
# `vell new` prints shows at the next run: the bundle's greeting, the update from the content
# server, the account server's text check. A folder that is not empty is refused and left alone.
# The starter's addresses are fixed loopback ports: the first run must find nothing there.
source "$(dirname "$0")/own_netns.sh"
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
source "$source_dir/scripts/lib/servers.sh"
at_exit stop_servers
homes_stay_empty=no  # the game runs as a newcomer starts it, without --data or --cache
cd "$work" || exit 1

# Runs a game with --fast until its output matches every pattern (extended regular expressions;
# at most 60 s), then ends it as Ctrl-C would; the output is in $out. Loopback answers take real
# time, which fast frames do not.
run_until() {  # patterns (one a line), vell run arguments...
  local patterns=$1 pid pattern ready
  shift
  "$vell" run "$@" --fast >"$work/run.out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    ready=yes
    while IFS= read -r pattern; do
      grep -qE -- "$pattern" "$work/run.out" || ready=no
    done <<<"$patterns"
    [ "$ready" = yes ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  out=$(cat "$work/run.out")
}

# White pixels of a screenshot inside a rectangle and outside it, counted by a game of vell's own.
white_pixels() {  # png, x0 y0 x1 y1 (x1, y1 excluded)
  local counter=$work/counter
  mkdir -p "$counter/Resources" "$counter/StreamingAssets/Lua"
  cp "$1" "$counter/Resources/shot.png"
  printf 'bloadluaDecrypt:false\r\n' >"$counter/Resources/Definition"
  cat >"$counter/StreamingAssets/Lua/main.lua" <<EOF
local shot = Vell.GameTools.Tools.ResourcesLoadTexture('shot')
local inside, outside = 0, 0
for y = 0, shot.height - 1 do
  for x = 0, shot.width - 1 do
    local c = shot:GetPixel(x, y)
    if c.r > 0.9 and c.g > 0.9 and c.b > 0.9 then
      if x >= $2 and x < $4 and y >= $3 and y < $5 then inside = inside + 1 else outside = outside + 1 end
    end
  end
end
print('white ' .. inside .. ' ' .. outside)
Engine.Application.Quit(0)
EOF
  "$vell" run "$counter" --fast --data "$counter/data" --cache "$counter/cache" 2>&1 | sed -n 's/.*white \([0-9]* [0-9]*\)$/\1/p'
}

out=$("$vell" new mygame 2>&1)
[ $? -eq 0 ] || fail "vell new exits with 0" "$out"
for next in "vell run mygame" "vell test mygame" "vell bundle mygame/Res mygame/StreamingAssets/Res" \
  "vell pack mygame/StreamingAssets --revision 2 --server cdn" "vell serve cdn --port 8090" "vell serve --account"; do
  [[ "$out" == *"$next"* ]] || fail "vell new names the next command: $next" "$out"
done
lines=$(wc -l < mygame/Resources/Definition)
[ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' mygame/Resources/Definition)" -eq "$lines" ] &&
  grep -q $'^bloadluaDecrypt:false\r$' mygame/Resources/Definition ||
  fail "the Definition's lines end with CR LF, plain scripts load" "$(od -c mygame/Resources/Definition | head -3)"
grep -qx '\[Definition\]' mygame/.editorconfig && grep -qx 'end_of_line = crlf' mygame/.editorconfig ||
  fail "an .editorconfig keeps the Definition's CR LF" "$(cat mygame/.editorconfig)"
for f in src_revision res_revision revision src_versions_streaming res_versions_streaming; do
  [ -f "mygame/StreamingAssets/$f" ] || fail "the packaged copy has its $f" "$(ls mygame/StreamingAssets)"
done
grep -q '"fileName":"main.lua"' mygame/StreamingAssets/src_versions_streaming ||
  fail "the packaged script manifest lists main.lua" "$(cat mygame/StreamingAssets/src_versions_streaming)"

# The lines that say the content server cannot be reached (none runs in the first and last runs).
unreachable_aside() { grep -v '热更版本号 neter\(Src\|Res\)Revision 获取失败！url:' <<<"$1"; }

# The first run: every step reports on the screen; the packaged copy reads whole (only the local
# copy, which no update has made yet, is missing).
run_until $'bundle: not built yet\naccount: (no answer|the player)\nlogin: logged in' mygame --screenshot first.png
for text in "[game] Hello from mygame" "[game] update: " "http://127.0.0.1:8090" "[game] login: logged in as player1" \
  "[game] account: " "http://127.0.0.1:8091" "[game] bundle: not built yet (vell bundle)"; do
  [[ "$out" == *"$text"* ]] || fail "the new game shows: $text" "$out"
done
# No content server runs yet: the log says so, and that is the only error.
has "the first run says the content server is not there yet" "$out" \
  "热更版本号 neterSrcRevision 获取失败！url:http://127.0.0.1:8090/src_revision web.error:"
[[ "$(unreachable_aside "$out")" != *"rror"* ]] || fail "the new game runs without an error line" "$out"
unread=$(unreachable_aside "$out" | grep '获取失败' | grep -v 'outer\(Src\|Res\)Revision 获取失败！$')
[ -z "$unread" ] || fail "the packaged revisions and manifests read" "$unread"
# The greeting is drawn in white in the panel's upper part, and nothing else is white.
read -r inside outside <<<"$(white_pixels first.png 160 150 800 310)"
[ "${inside:-0}" -gt 300 ] && [ "${outside:-1}" -eq 0 ] ||
  fail "the screenshot shows the greeting in the panel (white pixels in it: ${inside:-?}, elsewhere: ${outside:-?})"

out=$("$vell" test mygame --fast 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [[ "$out" == *"3 tests, 0 failed"* ]] || fail "vell test of the new game passes ($rc)" "$out"

# vell bundle: the next run greets with the bundle's text.
out=$("$vell" bundle mygame/Res mygame/StreamingAssets/Res 2>&1)
[ $? -eq 0 ] && [[ "$out" == *"bundled 1 bundle (1 file)"* ]] || fail "its bundle source builds" "$out"
run_until 'bundle: hello, from' mygame
has "after vell bundle" "$out" "[game] Hello from the hello bundle"

# A release 2 with a new greeting on the content server, and the account server: the game as
# players have it (a copy from before the change) updates from them and keeps the update.
cp -r mygame shipped
printf 'Hello from release 2\n' >mygame/Res/hello/greeting.txt
"$vell" bundle mygame/Res mygame/StreamingAssets/Res >/dev/null
out=$("$vell" pack mygame/StreamingAssets --revision 2 --server cdn --quiet 2>&1)
[ $? -eq 0 ] && [ -f cdn/Res/hello ] && [ -f cdn/Lua/main.lua ] || fail "it packs for the content server as printed" "$out"
start_server cdn_port "$work/cdn.out" 's/^serving cdn on http:\/\/127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' \
  "$vell" serve cdn --port 0
start_server account_port "$work/account.out" \
  's/^serving the account server on http:\/\/127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$vell" serve --account --port 0
mkdir -p players
printf 'sHotUrl:http://127.0.0.1:%s\r\nsAccountUrl:http://127.0.0.1:%s\r\n' "$cdn_port" "$account_port" >players/Definition
run_until $'bundle: hello, from\naccount: (no answer|the player)' shipped --data players
in_order "the update" "$out" "[game] update: newer release from http://127.0.0.1:$cdn_port: 2 files" \
  "[game] Hello from release 2"
has "the account server" "$out" "[game] account: the player's name passed the text check at http://127.0.0.1:$account_port"
[[ "$out" != *"rror"* ]] || fail "the update runs without an error line" "$out"
stop_servers
run_until 'bundle: hello, from' shipped --data players
has "the update stays" "$out" "[game] Hello from release 2"
[[ "$(unreachable_aside "$out")" != *"获取失败"* ]] || fail "once updated, the local copy reads whole" "$out"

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
