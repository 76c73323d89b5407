#!/usr/bin/env bash
# A server floods the client with small frames while the script's receiveCall takes 1 ms a frame:
# `vell run --seconds` still ends at its deadline, and Ctrl-C (SIGINT) still ends the run with 130.
# The flood comes from `vell echo`, sending back the bursts the script sends it.
source "$(dirname "$0")/lib.sh"
vell=$1

source "$(dirname "$0")/../../scripts/lib/servers.sh"
at_exit stop_servers
start_server port "$work/echo.out" 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$vell" echo --port 0 ||
  { fail "vell echo did not start" "$(cat "$work/echo.out")"; finish; exit; }

# 400,000 frames of 12 bytes come back: minutes of work at 1 ms each.
mkdir -p "$work/flood/Resources" "$work/src"
cat >"$work/src/main.lua" <<LUA
local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient
local burst = string.rep(NetWork.PackHeadData('12345678', 4), 100000)
local client = NetWorkClient.Builder()
client.eventCall = function(type, event, text)
  if type ~= 1 then print('event', type, event, text) return end
  for _ = 1, 4 do NetWorkClient.Send(client, burst) end
end
local frames = 0
client.receiveCall = function(frame)
  frames = frames + 1
  if frames == 100 then print('flooded') end
  local t = os.clock()
  while os.clock() - t < 0.001 do end
end
NetWorkClient.Connect(client, '127.0.0.1:$port')
LUA
"$vell" pack-lua "$work/src" "$work/flood/StreamingAssets/Lua" >/dev/null

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The deadline: ends by itself, a few seconds after it at most.
begin=$(now_ms)
out=$(timeout -s KILL 30 "$vell" run "$work/flood" --headless --seconds 3 --data "$work/d1" --cache "$work/c" 2>&1)
rc=$?
took=$(($(now_ms) - begin))
if [ "$rc" -ne 0 ] || [ "$took" -gt 7000 ]; then
  fail "--seconds 3 under a flood: exit $rc after $took ms (wanted 0, before 7 s)" "$out"
else
  passed=$((passed + 1))
fi
has "the flood reached the script" "$out" "flooded"

# Ctrl-C once the flood is on: 130, within a few seconds.
timeout -s KILL 30 "$vell" run "$work/flood" --headless --seconds 60 --data "$work/d2" --cache "$work/c" >"$work/run.out" 2>&1 &
run_pid=$!
for _ in $(seq 200); do
  grep -q flooded "$work/run.out" && break
  sleep 0.05
done
sleep 0.5
kill -INT "$run_pid"
begin=$(now_ms)
wait "$run_pid"
rc=$?
took=$(($(now_ms) - begin))
if [ "$rc" -ne 130 ] || [ "$took" -gt 4000 ]; then
  fail "SIGINT under a flood: exit $rc after $took ms (wanted 130, within 4 s)" "$(cat "$work/run.out")"
else
  passed=$((passed + 1))
fi
finish
