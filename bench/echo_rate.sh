#!/usr/bin/env bash
# Frames echoed through the shell's network client in the real program: a game whose Lua
# receiveCall sends the next frame, FRAMES (default 100,000) frames of 64 B with 64 in flight,
# against `vell echo`, under --fast (the loop spins as fast as it can), against a plain C client
# (bench/echo/echo_client.cpp) on the same server, timed alternately. The game's start-up is
# taken out: a run that connects and stops at once is timed beside it. Medians of RUNS (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/support/timing.sh
vell=${VELL:-build/release/app/vell}
client=${ECHO_CLIENT:-build/release/bench/echo/echo_client}
frames=${FRAMES:-100000}
runs=${RUNS:-7}
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

"$vell" echo --port 0 >"$work/echo.out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/echo.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$work/echo.out" | head -n 1)

make_game() {  # make_game FOLDER FRAMES
  mkdir -p "$1/Resources" "$1/StreamingAssets/Lua"
  printf 'bloadluaDecrypt:false\r\nsEchoAddress:127.0.0.1:%s\r\niFrames:%s\r\n' "$port" "$2" > "$1/Resources/Definition"
  cat > "$1/StreamingAssets/Lua/main.lua" <<'LUA'
local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient
local app = Vell.AppMgr.Inst
local total = app:GetAppIntDefinition('iFrames')
local frame = NetWork.PackHeadData(string.rep('Z', 64), 4)
local client = NetWorkClient.Builder()
local sent, received = 0, 0
local function done()
    print('echoed ' .. received)
    NetWorkClient.Close(client)
    NetWorkClient.Remove(client)
    Engine.Application.Quit(0)
end
client.eventCall = function(type)
    if type ~= 1 then error('no connection') end
    if total == 0 then return done() end
    while sent < 64 and sent < total do
        sent = sent + 1
        NetWorkClient.Send(client, frame)
    end
end
client.receiveCall = function()
    received = received + 1
    if sent < total then
        sent = sent + 1
        NetWorkClient.Send(client, frame)
    elseif received == total then
        done()
    end
end
NetWorkClient.Connect(client, app:GetAppStringDefinition('sEchoAddress'))
LUA
}
make_game "$work/game" "$frames"
make_game "$work/empty" 0
game() { "$vell" run "$work/$1" --fast --data "$work/data-$1" --cache "$work/cache"; }
out=$(game game 2>&1) || true
if [[ "$out" != *"echoed $frames"* ]]; then
  echo "echo rate: the game did not echo $frames frames:"
  echo "$out" | tail -n 5
  exit 1
fi
game empty >/dev/null 2>&1
gs=() es=() cs=() ws=()
for _ in $(seq "$runs"); do
  run_us g game game
  run_us e game empty
  run_us c "$client" "$port" "$frames" 64 64 batch
  run_us w "$client" "$port" "$frames" 64 64 each
  gs+=("$g") es+=("$e") cs+=("$c") ws+=("$w")
done
g=$(median "${gs[@]}") e=$(median "${es[@]}") c=$(median "${cs[@]}") w=$(median "${ws[@]}")
rate() { awk -v us="$1" -v n="$frames" 'BEGIN { printf "%.0f", (us > 0 ? n / (us / 1e6) : 0) }'; }
vr=$(rate $((g - e))) cr=$(rate "$c") wr=$(rate "$w")
printf 'echo rate: %d frames of 64 B, 64 in flight, Lua receiveCall %s frames/s, plain C client %s frames/s, ratio %sx (goal: at least 0.8x)\n' \
  "$frames" "$vr" "$cr" "$(ratio "$vr" "$cr")"
printf 'echo rate: against the plain client writing each frame on its own (%s frames/s): %sx\n' "$wr" "$(ratio "$vr" "$wr")"
