#!/usr/bin/env bash
# Start-up of the real program: `vell run examples/hello --fast --frames 1` as a whole process,
# against Debian's Lua interpreter doing nothing (the floor), timed alternately in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
vell=${VELL:-build/release/app/vell}
runs=${RUNS:-30}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

now() { date +%s%N; }
vell_total=0
lua_total=0
"$vell" run examples/hello --fast --frames 1 --data "$data" --cache "$data/cache" >/dev/null 2>&1  # warm the caches
for _ in $(seq "$runs"); do
  t0=$(now); "$vell" run examples/hello --fast --frames 1 --data "$data" --cache "$data/cache" >/dev/null 2>&1; t1=$(now)
  lua5.4 -e '' ; t2=$(now)
  vell_total=$((vell_total + t1 - t0))
  lua_total=$((lua_total + t2 - t1))
done
awk -v v="$vell_total" -v l="$lua_total" -v n="$runs" 'BEGIN {
  printf "start-up: vell run %.2f ms, lua5.4 -e %.2f ms (mean of %d), ratio %.2fx (goal: at most 2.5x)\n",
         v / n / 1e6, l / n / 1e6, n, v / l }'
