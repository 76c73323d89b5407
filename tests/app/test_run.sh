#!/usr/bin/env bash
# Whole-program checks of `vell run`: the example starts, and start-up failures end the
# program with the script's message and a non-zero exit code.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2

app() {  # a minimal application folder with an encrypted or plain main.lua
  local dir=$work/$1
  mkdir -p "$dir/Resources" "$dir/src"
  printf '%s' "$2" > "$dir/src/main.lua"
  if [ "$3" = encrypted ]; then
    "$vell" pack-lua "$dir/src" "$dir/StreamingAssets/Lua" >/dev/null
  else
    "$vell" pack-lua --plain "$dir/src" "$dir/StreamingAssets/Lua" >/dev/null
  fi
  echo "$dir"
}

# A copy of the example: a run writes nothing into or beside its application folder.
cp -r "$source_dir/examples/hello" "$work/hello"
check "example runs" 0 "[hello] Hello from the Definition resource" \
  "$vell" run "$work/hello" --fast --frames 3 --data "$work/hello-data" --cache "$work/hello-cache"
check "banner" 0 "[        _ANDROID        ]" \
  "$vell" run "$work/hello" --fast --frames 1 --data "$work/hello-data" --cache "$work/hello-cache"

# The log goes to the game's cache folder (its own by default), and the program says where.
out=$(XDG_CACHE_HOME=$work/own-cache timeout 60 "$vell" run "$work/hello" --fast --frames 1 --data "$work/hello-data" 2>&1)
log=$(sed -n 's/^vell run: the log goes to //p' <<<"$out")
day=$(date +%Y-%-m-%-d)
if [ "$log" != "$work/own-cache/vell/hello/Log/$day/Log.txt" ] || ! grep -q "_ANDROID" "$log" 2>/dev/null; then
  fail "the log lands in the game's cache folder, its path printed once" "$out"
fi
[ "$(grep -c "the log goes to" <<<"$out")" -eq 1 ] || fail "the log's path is printed once" "$out"
[ -e "$work/Log" ] && fail "a run wrote a log folder beside the application folder" "$(find "$work/Log" | head -3)"
log=$work/hello-cache/Log/$day/Log.txt
[ -f "$log" ] || fail "--cache holds the log folder" "$(find "$work/hello-cache" | head -5)"

dir=$(app nomain "print('x')" encrypted)
rm "$dir/StreamingAssets/Lua/main.lua"
check "no main names the file looked for" 1 "module 'main' not found:
	no file '$dir/StreamingAssets/Lua/main.lua'" "$vell" run "$dir" --fast --frames 3 --data "$work/d1" --cache "$work/c"

dir=$(app scripterror "local function f()
  local x = nil
  x.field = 1
end
f()" encrypted)
check "script error names the chunk" 1 "main.lua:3:" "$vell" run "$dir" --fast --frames 3 --data "$work/d2" --cache "$work/c"
out=$(timeout 60 "$vell" run "$dir" --fast --frames 3 --data "$work/d2" --cache "$work/c" 2>&1)
in_order "a start-up error shows its callers" "$out" "[Exception] main.lua:3: attempt to index a nil value" \
  "at start-up" "stack traceback:" "	main.lua:3: in " "	main.lua:5: in main chunk"
dir=$(app syntaxerror "local x = = 1" encrypted)
out=$(timeout 60 "$vell" run "$dir" --fast --frames 3 --data "$work/d2s" --cache "$work/c" 2>&1)
has "a module that does not compile is named with its line" "$out" "main.lua:1:"
[[ "$out" != *"searcher"* ]] || fail "a traceback shows no frame of the shell's own" "$out"

# Script errors once the game runs: the message, where it ran in the game's words and the file and
# line of each script frame, never a C++ type. A hook's error every frame shows on the terminal
# once, then as a count; the log file keeps every one. --strict ends the run at the first.
dir=$(app hooked "print('up')" encrypted)
printf '{ "objects": [ { "name": "Pulse", "LuaMono": { "script": "Pulse", "bStart": true, "bUpdateState": true } } ] }' \
  > "$dir/Resources/Scene.json"
printf 'local function inner()\n  error("boom")\nend\nfunction OnUpdate()\n  inner()\nend\n' > "$dir/Resources/Pulse.lua"
out=$(timeout 60 "$vell" run "$dir" --fast --frames 120 --data "$work/d5" --cache "$work/c5" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "without --strict the game goes on and ends with 0, not $rc" "$out"
in_order "a hook's error" "$out" "[Exception] Pulse.lua:2: boom
in OnUpdate of Pulse
stack traceback:
	Pulse.lua:2: in " "	Pulse.lua:5: in "
[[ "$out" != *"vell::"* && "$out" != *"[C]"* ]] || fail "no C++ type and no C function in a script's error" "$out"
[ "$(grep -c "stack traceback:" <<<"$out")" -eq 1 ] || fail "a repeating error shows once" "$out"
repeats=$(sed -n 's/^\[Exception\] Pulse.lua:2: boom (repeated \([0-9]*\) times\? in the last second)$/\1/p' <<<"$out" |
  awk '{ n += $1 } END { print n + 0 }')
[ "${repeats:-0}" -eq 119 ] || fail "the count lines add up to the repeats (${repeats:-none})" "$out"
logged=$(cat "$work/c5/Log/"*/Log.txt | grep -c "^\[Exception\]:Pulse.lua:2: boom")
[ "$logged" -eq 120 ] || fail "the log file keeps every error ($logged)" "$(tail -5 "$work/c5/Log/"*/Log.txt)"
rm -rf "$work/c5"
out=$(timeout 60 "$vell" run "$dir" --strict --fast --frames 120 --data "$work/d5" --cache "$work/c5" 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [[ "$out" == *"vell run: a script error ended the run"* ]] ||
  fail "--strict ends the run with 1 at the first script error, not $rc" "$out"
logged=$(cat "$work/c5/Log/"*/Log.txt | grep -c "^\[Exception\]:Pulse.lua:2: boom")
[ "$logged" -eq 1 ] || fail "--strict: the first error is in the log file, no later one ($logged)" "$out"

dir=$(app sdkerror "function LuaReceiveSdkInitCall(json)
  local t = nil
  t.x = json
end
GameHelper.InitPlatfrom('{}')" encrypted)
check "an SDK callback's error" 0 "[Exception] main.lua:3: attempt to index a nil value (local 't')
in the SDK delivery to receiveSdkInitCall
stack traceback:
	main.lua:3: in function 'LuaReceiveSdkInitCall'" "$vell" run "$dir" --fast --frames 5 --data "$work/d6" --cache "$work/c"
check "an SDK callback's error under --strict" 1 "a script error ended the run" \
  "$vell" run "$dir" --strict --fast --frames 5 --data "$work/d6" --cache "$work/c"

dir=$(app wrongkey "print('never')" plain)
check "undecryptable script" 1 "main.lua" "$vell" run "$dir" --fast --frames 3 --data "$work/d3" --cache "$work/c"
check "undecryptable script: the hint" 1 "the file may need encrypting with \`vell pack-lua\`" \
  "$vell" run "$dir" --fast --frames 3 --data "$work/d3" --cache "$work/c"
[ -z "$(ls -A "$work/d3" | grep -v '^prefs.sqlite')" ] ||
  fail "a failed start wrote to the data folder: $(ls -A "$work/d3")"

check "missing application folder" 2 "application folder not found: $work/none
To make a new game there: vell new $work/none" "$vell" run "$work/none" --headless --frames 1 --data "$work/d4" --cache "$work/c"
mkdir -p "$work/nores"
check "missing Resources" 2 "no Resources folder" \
  "$vell" run "$work/nores" --headless --frames 1 --data "$work/d4" --cache "$work/c"

# The drag example: a scripted finger drops the Gem and then the Potion on slots; the
# screenshot is a PNG of the stage's size, drawn through SDL's offscreen driver without a window.
mkdir -p "$work/drag-data"
printf 'bDragDemo:true\r\n' > "$work/drag-data/Definition"
cp -r "$source_dir/examples/drag" "$work/drag"
check "drag example drops" 0 "onDrop: Potion -> Slot3" \
  "$vell" run "$work/drag" --fast --frames 100 --data "$work/drag-data" --cache "$work/c" \
  --screenshot "$work/drag.png" --size 480x320
if [ "$(head -c 8 "$work/drag.png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ] ||
   [ "$(od -An -tu1 -j16 -N8 "$work/drag.png" | tr -s ' ')" != " 0 0 1 224 0 0 1 64" ]; then
  fail "the screenshot is not a 480x320 PNG"
fi
check "bad window size" 2 "WIDTHxHEIGHT" "$vell" run "$work/drag" --headless --size 0x10 --frames 1
check "screenshot that cannot be written" 1 "--screenshot" \
  "$vell" run "$work/hello" --fast --frames 1 --data "$work/hello-data" --cache "$work/hello-cache" \
  --screenshot "$work/none/x.png"

# A window where a display is; headless with --headless, with --fast, or without a display (one
# line says so); --window without a usable display is refused with 2 and what to set. The fake
# display points nowhere: no X server answers at :999.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER)
fake=(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:999)
hello=(run "$work/hello" --frames 2 --data "$work/hello-data" --cache "$work/hello-cache")
headless_line="running headless"
for case in "no display|0|no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless|${nodisplay[*]}|" \
            "a display that does not answer|0|vell run: no window: cannot start SDL's video|${fake[*]}|" \
            "--headless|0||${fake[*]}|--headless" \
            "--fast|0||${fake[*]}|--fast" \
            "--window without a display|2|--window needs a display: set DISPLAY (X11) or WAYLAND_DISPLAY|${nodisplay[*]}|--window" \
            "--window on a display that does not answer|2|is DISPLAY or WAYLAND_DISPLAY a running display?|${fake[*]}|--window"; do
  IFS='|' read -r name code text envs flag <<<"$case"
  # shellcheck disable=SC2086
  out=$(timeout 60 $envs "$vell" "${hello[@]}" $flag 2>&1)
  rc=$?
  lines=$(grep -c "$headless_line" <<<"$out")
  if [ "$rc" -ne "$code" ] || [[ "$out" != *"$text"* ]] ||
     { [ "$code" -eq 0 ] && [ "$lines" -ne "$([ -n "$text" ] && echo 1 || echo 0)" ]; }; then
    fail "window: $name (exit $rc, wanted $code and \"$text\")" "$out"
  else
    passed=$((passed + 1))
  fi
done
[[ "$out" != *"XDG_RUNTIME_DIR"* ]] || fail "no other kind of display is tried" "$out"
unset LSAN_OPTIONS

# Everything sent before a close reaches the server, even when the program ends right after it.
source "$source_dir/scripts/lib/servers.sh"
at_exit stop_servers
start_server port "$work/echo.out" 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$vell" echo --port 0 --verbose
dir=$(app netclose "local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient
local client = NetWorkClient.Builder()
client.eventCall = function(type, event, text)
  if type ~= 1 then print('event', type, event, text) return end
  for _ = 1, 3 do NetWorkClient.Send(client, NetWork.PackHeadData(string.rep('x', 100000), 4)) end
  NetWorkClient.Close(client)
  NetWorkClient.Remove(client)
  print('sent three frames and closed')
end
NetWorkClient.Connect(client, '127.0.0.1:$port')" encrypted)
check "sends before a close" 0 "sent three frames and closed" \
  "$vell" run "$dir" --headless --seconds 1 --data "$work/d4" --cache "$work/c"
for _ in $(seq 100); do
  grep -q "ended after" "$work/echo.out" && break
  sleep 0.05
done
stop_servers
if ! grep -q "ended after 300012 bytes" "$work/echo.out"; then
  fail "the server did not get the three frames sent before the close" "$(cat "$work/echo.out")"
else
  passed=$((passed + 1))
fi

finish
