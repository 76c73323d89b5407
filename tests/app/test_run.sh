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

# A copy of the example, so its log folder (beside the application folder) lands here too.
cp -r "$source_dir/examples/hello" "$work/hello"
check "example runs" 0 "[hello] Hello from the Definition resource" \
  "$vell" run "$work/hello" --fast --frames 3 --data "$work/hello-data" --cache "$work/hello-cache"
check "banner" 0 "[        _ANDROID        ]" \
  "$vell" run "$work/hello" --fast --frames 1 --data "$work/hello-data" --cache "$work/hello-cache"

dir=$(app nomain "print('x')" encrypted)
rm "$dir/StreamingAssets/Lua/main.lua"
check "no main" 1 "module 'main' not found" "$vell" run "$dir" --fast --frames 3 --data "$work/d1" --cache "$work/c"

dir=$(app scripterror "local x = nil
x.field = 1" encrypted)
check "script error names the chunk" 1 "main.lua:2:" "$vell" run "$dir" --fast --frames 3 --data "$work/d2" --cache "$work/c"

dir=$(app wrongkey "print('never')" plain)
check "undecryptable script" 1 "main.lua" "$vell" run "$dir" --fast --frames 3 --data "$work/d3" --cache "$work/c"
check "undecryptable script: the hint" 1 "the file may need encrypting with \`vell pack-lua\`" \
  "$vell" run "$dir" --fast --frames 3 --data "$work/d3" --cache "$work/c"
[ -z "$(ls -A "$work/d3" | grep -v '^prefs.sqlite')" ] ||
  fail "a failed start wrote to the data folder: $(ls -A "$work/d3")"

check "missing application folder" 2 "application folder not found" \
  "$vell" run "$work/none" --frames 1 --data "$work/d4" --cache "$work/c"
mkdir -p "$work/nores"
check "missing Resources" 2 "no Resources folder" "$vell" run "$work/nores" --frames 1 --data "$work/d4" --cache "$work/c"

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
check "bad window size" 2 "WIDTHxHEIGHT" "$vell" run "$work/drag" --size 0x10 --frames 1
check "screenshot that cannot be written" 1 "--screenshot" \
  "$vell" run "$work/hello" --fast --frames 1 --data "$work/hello-data" --cache "$work/hello-cache" \
  --screenshot "$work/none/x.png"

# Everything sent before a close reaches the server, even when the program ends right after it.
"$vell" echo --port 0 --verbose >"$work/echo.out" 2>&1 &
echo_pid=$!
stop_echo() { kill -INT "$echo_pid" 2>/dev/null; wait "$echo_pid" 2>/dev/null; }
at_exit stop_echo
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/echo.out")
  [ -n "$port" ] && break
  sleep 0.05
done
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
check "sends before a close" 0 "sent three frames and closed" "$vell" run "$dir" --seconds 1 --data "$work/d4" --cache "$work/c"
for _ in $(seq 100); do
  grep -q "ended after" "$work/echo.out" && break
  sleep 0.05
done
kill -INT "$echo_pid" 2>/dev/null; wait "$echo_pid" 2>/dev/null
if ! grep -q "ended after 300012 bytes" "$work/echo.out"; then
  fail "the server did not get the three frames sent before the close" "$(cat "$work/echo.out")"
else
  passed=$((passed + 1))
fi

finish
