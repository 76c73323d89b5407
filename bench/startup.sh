#!/usr/bin/env bash
# Start-up of the real program: `vell run examples/hello --fast --frames 1` as a whole process,
# against Debian's Lua interpreter doing nothing (the floor), timed alternately in one run; the
# figure is the ratio of the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/support/timing.sh
vell=${VELL:-build/release/app/vell}
runs=${RUNS:-41}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

run=("$vell" run examples/hello --fast --frames 1 --data "$data" --cache "$data/cache")
"${run[@]}" >/dev/null 2>&1  # the first run creates the data folder and warms the caches
vs=() ls=()
for _ in $(seq "$runs"); do
  run_us v "${run[@]}"
  run_us l lua5.4 -e ''
  vs+=("$v") ls+=("$l")
done
v=$(median "${vs[@]}") l=$(median "${ls[@]}")
printf 'start-up: vell run %.2f ms, lua5.4 -e %.2f ms (medians of %d), ratio %sx (goal: at most 2.0x)\n' \
  "$(ratio "$v" 1000)" "$(ratio "$l" 1000)" "$runs" "$(ratio "$v" "$l")"
