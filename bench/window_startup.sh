#!/usr/bin/env bash
# Start-up with a window on a virtual display (Xvfb): `vell run examples/drag --window --fast
# --frames 1` against the same run headless, timed alternately in one run; the figures are the
# ratio of the medians, the window run's peak resident size, and whether the screenshots of
# separate window runs have the same bytes (the PNG's encoding is timed apart: it is no part of
# what a player waits for).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/support/timing.sh
vell=${VELL:-build/release/app/vell}
runs=${RUNS:-21}
if ! command -v Xvfb >/dev/null; then
  echo "window start-up: skipped (no Xvfb; scripts/setup installs it)"
  exit 0
fi
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

# A display of its own, on a number the server picks.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

common=(run examples/drag --fast --frames 1 --data "$work/data" --cache "$work/cache")
window=("$vell" "${common[@]}" --window)
headless=("$vell" "${common[@]}")
"${window[@]}" --screenshot "$work/first.png" >/dev/null 2>&1  # creates the data folder, warms the caches
"${headless[@]}" >/dev/null 2>&1
ws=() hs=() ss=() same=yes
for i in $(seq "$runs"); do
  run_us w "${window[@]}"
  run_us h "${headless[@]}"
  ws+=("$w") hs+=("$h")
  if [ $((i % 4)) -eq 0 ]; then
    run_us s "${window[@]}" --screenshot "$work/shot.png"
    ss+=("$s")
    cmp -s "$work/first.png" "$work/shot.png" || same="no (run $i differs)"
  fi
done
peak=$(peak_kib "${window[@]}")
peakHeadless=$(peak_kib "${headless[@]}")
w=$(median "${ws[@]}") h=$(median "${hs[@]}") s=$(median "${ss[@]}")
printf 'window start-up: --window %.2f ms, headless %.2f ms (medians of %d), ratio %sx (goal: at most 4x)\n' \
  "$(ratio "$w" 1000)" "$(ratio "$h" 1000)" "$runs" "$(ratio "$w" "$h")"
printf 'window start-up: peak resident %.1f MiB, headless %.1f MiB (goal: at most 32 MiB); same screenshot bytes in every run: %s\n' \
  "$(ratio "$peak" 1024)" "$(ratio "$peakHeadless" 1024)" "$same"
printf 'window start-up: with --screenshot %.2f ms (median of %d), %sx the headless run\n' \
  "$(ratio "$s" 1000)" "${#ss[@]}" "$(ratio "$s" "$h")"
