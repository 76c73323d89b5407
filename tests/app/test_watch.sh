#!/usr/bin/env bash
# Whole-program check of `vell run --watch`: a game on the real clock takes a module's new
# function and a component's new hook while it runs, its counters going on; a save with a syntax
# error leaves the old code running and prints the error; the fix goes in again. Without --watch
# the run has no inotify descriptor and no more threads.
source "$(dirname "$0")/lib.sh"
vell=$1

headless=()
"$vell" run --help 2>&1 | grep -q -- '--headless' && headless=(--headless)

dir=$work/game
mkdir -p "$dir/Resources" "$dir/src/game"
cat > "$dir/Resources/Scene.json" <<'EOF'
{ "objects": [ { "name": "Ticker", "LuaMono": { "script": "Ticker", "bStart": true, "bUpdateState": true } } ] }
EOF
cat > "$dir/src/main.lua" <<'EOF'
print('main ran')
EOF
counter() {  # the module, its tick saying $1; encrypted as the shell reads it
  cat > "$dir/src/game/counter.lua" <<EOF
local M = { count = 0 }
function M.tick()
  M.count = M.count + 1
  return '$1 ' .. M.count
end
return M
EOF
  "$vell" pack-lua "$dir/src" "$dir/StreamingAssets/Lua" >/dev/null
}
ticker() {  # the component script, its hook saying $1
  cat > "$dir/Resources/Ticker.lua" <<EOF
local counter = require 'game.counter'
frames = 0
function OnUpdate()
  frames = frames + 1
  if frames % 6 == 0 then print('ticker $1: ' .. counter.tick()) end
end
EOF
}
counter old
ticker v1

out=$work/run.out
run_pid=""
stop_run() { [ -n "$run_pid" ] && kill -INT "$run_pid" 2>/dev/null; wait "$run_pid" 2>/dev/null; run_pid=""; }
at_exit stop_run

wait_for() {  # name, text, seconds
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -qF -- "$2" "$out" && { passed=$((passed + 1)); return 0; }
    sleep 0.05
  done
  fail "$1: no \"$2\" within $3 s" "$(tail -40 "$out")"
  return 1
}

# The counter printed last before the last line holding $1, and the first one after it, with
# what the tick said then: "old 7 new 8".
around() {
  awk -v mark="$1" '
    NR == FNR { if (index($0, mark)) at = FNR; next }
    /ticker v[0-9]: / {
      n = split($0, w, " ")
      if (FNR < at) before = w[n-1] " " w[n]; else if (FNR > at && after == "") after = w[n-1] " " w[n]
    }
    END { print before " " after }' "$out" "$out"
}

# The count goes on: "$3 N" before the mark, "$4 N+1" after it.
counts_on() {  # name, mark, word before, word after
  local got before after
  got=$(around "$2")
  read -r wb nb wa na <<<"$got"
  before=$wb after=$wa
  if [ "$before" != "$3" ] || [ "$after" != "$4" ] || [ "$na" != "$((nb + 1))" ]; then
    fail "$1: wanted '$3 N' then '$4 N+1' around \"$2\", got '$got'" "$(tail -40 "$out")"
  else
    passed=$((passed + 1))
  fi
}

"$vell" run "$dir" --watch "${headless[@]}" --seconds 60 --data "$work/data" --cache "$work/cache" >"$out" 2>&1 &
run_pid=$!
wait_for "the game runs" "ticker v1: old 3" 20

watch_inotify=$(ls -l "/proc/$run_pid/fd" 2>/dev/null | grep -c inotify)
watch_threads=$(ls "/proc/$run_pid/task" 2>/dev/null | wc -l)
[ "$watch_inotify" -eq 1 ] || fail "--watch: $watch_inotify inotify descriptors, wanted 1"

# A module's function: the new code counts on from the module's state. vell pack-lua writes
# every file again: main.lua, unchanged, does not run again.
counter new
module_line="reloaded StreamingAssets/Lua/game/counter.lua: 1 function replaced in 1 table"
wait_for "module reload" "$module_line" 10 && wait_for "module's new code" "ticker v1: new" 10 &&
  counts_on "module reload" "$module_line" old new
[ "$(grep -c 'main ran' "$out")" -eq 1 ] || fail "main.lua ran again" "$(cat "$out")"

# A component's hook, saved as editors do (sed -i writes a new file and renames it over).
sed -i 's/ticker v1/ticker v2/' "$dir/Resources/Ticker.lua"
unit_line="reloaded Resources/Ticker.lua: 1 function replaced in 1 unit"
wait_for "component reload" "$unit_line" 10 && wait_for "component's new hook" "ticker v2: new" 10 &&
  counts_on "component reload" "$unit_line" new new
[ -z "$(awk -v m="$unit_line" 'index($0, m) { s = 1; next } s && /ticker v1/' "$out")" ] ||
  fail "the old hook ran after the reload" "$(tail -20 "$out")"

# A syntax error: the error is printed, the old code goes on.
printf 'local M = {\nfunction M.tick() end\nreturn M\n' > "$dir/src/game/counter.lua"
"$vell" pack-lua "$dir/src" "$dir/StreamingAssets/Lua" >/dev/null
error_line="reload of StreamingAssets/Lua/game/counter.lua failed, the old code stays: game/counter.lua:2:"
if wait_for "syntax error" "$error_line" 10; then
  last=$(around "$error_line")
  read -r _ nb _ _ <<<"$last"
  wait_for "old code after the error" "ticker v2: new $((nb + 3))" 10
fi

# Fixed again.
counter fixed
fix_line="reloaded StreamingAssets/Lua/game/counter.lua: 1 function replaced in 1 table"
wait_for "fixed" "ticker v2: fixed" 10 && counts_on "fixed" "$fix_line" new fixed

kill -INT "$run_pid"
wait "$run_pid"
rc=$?
run_pid=""
[ "$rc" -eq 130 ] || fail "the run ended with $rc, wanted 130" "$(tail -20 "$out")"

# Without --watch: nothing of it.
"$vell" run "$dir" "${headless[@]}" --seconds 60 --data "$work/data" --cache "$work/cache" >"$out" 2>&1 &
run_pid=$!
if wait_for "a run without --watch" "ticker v2: fixed 3" 20; then
  [ "$(ls -l "/proc/$run_pid/fd" | grep -c inotify)" -eq 0 ] || fail "an inotify descriptor without --watch"
  threads=$(ls "/proc/$run_pid/task" | wc -l)
  [ "$threads" -eq "$watch_threads" ] || fail "$threads threads without --watch, $watch_threads with it"
  grep -q "watching" "$out" && fail "a run without --watch speaks of watching" "$(cat "$out")"
fi
stop_run

finish
