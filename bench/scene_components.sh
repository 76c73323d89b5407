#!/usr/bin/env bash
# Script components in the real program: a scene file of COMPONENTS (default 10,000) objects, each
# with a LuaMono running the same script, against plain Lua (Debian's interpreter) compiling the
# same script as many times, each in an environment of its own that falls back to the globals.
# Each side is also run with no components, and the difference is divided by the count:
#  - set-up per component: the run's time to its first frame, both sides timed alternately;
#  - memory per component: the peak resident size;
#  - frame cost per component: FRAMES (default 200) more frames calling every OnUpdate hook,
#    against plain Lua calling every hook under pcall as often.
# Medians of RUNS (default 9) runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/support/timing.sh
vell=${VELL:-build/release/app/vell}
count=${COMPONENTS:-10000}
frames=${FRAMES:-200}
runs=${RUNS:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script='local n = 0
function OnUpdate() n = n + 1 end'
make_app() {  # make_app FOLDER COUNT
  mkdir -p "$1/Resources" "$1/StreamingAssets/Lua"
  printf 'bloadluaDecrypt:false\r\n' > "$1/Resources/Definition"
  printf '%s\n' "$script" > "$1/Resources/Comp.lua"
  : > "$1/StreamingAssets/Lua/main.lua"
  awk -v n="$2" 'BEGIN {
    printf "{\"objects\": [{\"name\": \"root\"}"
    for (i = 0; i < n; i++)
      printf ",\n{\"name\": \"c%d\", \"LuaMono\": {\"script\": \"Comp\", \"bStart\": true, \"bUpdateState\": true}}", i
    print "]}" }' > "$1/Resources/Scene.json"
}
make_app "$work/many" "$count"
make_app "$work/none" 0
cat > "$work/plain.lua" <<LUA
local count, frames = tonumber(arg[1]), tonumber(arg[2])
local source = [[$script]]
local hooks = {}
for i = 1, count do
  local env = setmetatable({}, {__index = _G})
  load(source, 'Comp.lua', 't', env)()
  hooks[i] = env.OnUpdate
end
for _ = 1, frames do
  for i = 1, count do pcall(hooks[i]) end
end
LUA

vell_run() {  # vell_run APP FRAMES
  "$vell" run "$work/$1" --fast --frames "$2" --data "$work/data-$1" --cache "$work/cache"
}
vell_run many 1 >/dev/null 2>&1 && vell_run none 1 >/dev/null 2>&1  # data folders, warm caches
declare -A t
for _ in $(seq "$runs"); do
  for k in "many 1" "none 1" "many $((frames + 1))"; do
    run_us v vell_run $k; t[vell $k]+="$v "
  done
  for k in "$count 0" "0 0" "$count $frames"; do
    run_us l lua5.4 "$work/plain.lua" $k; t[lua $k]+="$l "
  done
done
m() { median ${t[$1]}; }
setupV=$(( $(m "vell many 1") - $(m "vell none 1") )) setupL=$(( $(m "lua $count 0") - $(m "lua 0 0") ))
frameV=$(( $(m "vell many $((frames + 1))") - $(m "vell many 1") )) frameL=$(( $(m "lua $count $frames") - $(m "lua $count 0") ))
memV=$(( $(peak_kib "$vell" run "$work/many" --fast --frames 1 --data "$work/data-many" --cache "$work/cache") -
         $(peak_kib "$vell" run "$work/none" --fast --frames 1 --data "$work/data-none" --cache "$work/cache") ))
memL=$(( $(peak_kib lua5.4 "$work/plain.lua" "$count" 0) - $(peak_kib lua5.4 "$work/plain.lua" 0 0) ))
per() { awk -v a="$1" -v n="$2" -v s="$3" 'BEGIN { printf "%.2f", a * s / n }'; }
printf 'scene set-up per component (%d): %s us, plain Lua %s us, ratio %sx (goal: at most 2x)\n' \
  "$count" "$(per "$setupV" "$count" 1)" "$(per "$setupL" "$count" 1)" "$(ratio "$setupV" "$setupL")"
printf 'memory per component (%d): %s KiB, plain Lua %s KiB, ratio %sx (goal: at most 1.5x)\n' \
  "$count" "$(per "$memV" "$count" 1)" "$(per "$memL" "$count" 1)" "$(ratio "$memV" "$memL")"
printf 'frame cost per component with OnUpdate (%d, %d frames): %s ns, plain Lua under pcall %s ns, ratio %sx (goal: at most 1.0x)\n' \
  "$count" "$frames" "$(per "$frameV" $((count * frames)) 1000)" "$(per "$frameL" $((count * frames)) 1000)" \
  "$(ratio "$frameV" "$frameL")"
