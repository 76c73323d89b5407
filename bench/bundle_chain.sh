#!/usr/bin/env bash
# A straight dependency chain as `vell bundle` builds it (b0 needs b1, ..., each list complete),
# against as many bundles without dependencies, in one run of the real program: LoadAB of the
# chain's head, LoadABAsync of it while it is loaded, and the two releases, against the same
# calls on every flat bundle. LINKS (default 30) sets the chain's length.
set -euo pipefail
cd "$(dirname "$0")/.."
vell=${VELL:-build/release/app/vell}
links=${LINKS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq 0 $((links - 1))); do
  mkdir -p "$work/src/b$i" "$work/src/f$i"
  head -c 4096 /dev/urandom > "$work/src/b$i/data.bytes"
  cp "$work/src/b$i/data.bytes" "$work/src/f$i/data.bytes"
  if [ "$i" -lt $((links - 1)) ]; then
    printf '{"dependencies": ["b%d"]}' $((i + 1)) > "$work/src/b$i/bundle.json"
  fi
done
app=$work/app
mkdir -p "$app/Resources" "$app/StreamingAssets/Lua"
printf 'bloadluaDecrypt:false\r\n' > "$app/Resources/Definition"
"$vell" bundle "$work/src" "$app/StreamingAssets/Res" >/dev/null
cat > "$app/StreamingAssets/Lua/main.lua" <<LUA
local rm = Vell.ResourcesManager.Inst
rm:OnInit()
local function timed(names)
    local t0 = os.clock()
    for _, n in ipairs(names) do assert(rm:LoadAB(n)) end
    local t1 = os.clock()
    for _, n in ipairs(names) do rm:LoadABAsync(n, function(ab) assert(ab) end) end
    local t2 = os.clock()
    for _, n in ipairs(names) do rm:UnloadAsync(n); rm:UnloadAsync(n) end
    local t3 = os.clock()
    return t1 - t0, t2 - t1, t3 - t2
end
local flat = {}
for i = 0, $links - 1 do flat[#flat + 1] = 'f' .. i end
local fa, fb, fc = timed(flat)
local ca, cb, cc = timed({'b0'})
local function row(what, chain, base)
    print(('[chain] %-12s chain of $links %9.3f ms, $links flat bundles %8.3f ms, ratio %.1fx'):format(
        what, chain * 1e3, base * 1e3, chain / math.max(base, 1e-6)))
end
row('LoadAB', ca, fa)
row('LoadABAsync', cb, fb)
row('UnloadAsync', cc, fc)
LUA
"$vell" run "$app" --fast --frames 2 --data "$work/data" --cache "$work/cache" 2>&1 | grep -o '\[chain\].*'
