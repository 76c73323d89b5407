#!/usr/bin/env bash
# What recording costs: the demo (examples/demo/run.sh, its servers running, on the real clock)
# without and with `--record`, run alternately in one run of this script. A frame's time on the
# real clock is its work plus the wait for the next frame, so the figure is the work: the
# processor time of `vell run` (user and system, start-up and the file's writing included) over
# the frames it ran. Then the session file's size per minute of the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
vell=$(realpath "${VELL:-build/release/app/vell}")
runs=${RUNS:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stands in for vell in run.sh and takes the processor and wall time of its `vell run`.
cat >"$work/vell" <<WRAP
#!/usr/bin/env bash
if [ "\$1" = run ]; then
  s=\$(date +%s%N); "$vell" "\$@"; rc=\$?; e=\$(date +%s%N)
  times >"$work/times"
  { tail -n 1 "$work/times"; echo \$((e - s)); } >"$work/last"
  exit \$rc
fi
exec "$vell" "\$@"
WRAP
chmod +x "$work/vell"

# Processor seconds of the last run (the children's user and system times, "0m0.120s 0m0.030s").
cpu() { head -n 1 "$work/last" | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print t }'; }
frames_of() { sed -n 's/^vell run: the session is in .* (\([0-9]*\) frames, .*/\1/p' <<<"$1"; }

plain=0 recorded=0 frames=0
bash examples/demo/run.sh "$work/vell" >/dev/null 2>&1  # warm the caches
for _ in $(seq "$runs"); do
  bash examples/demo/run.sh "$work/vell" >/dev/null 2>&1
  plain=$(awk -v a="$plain" -v b="$(cpu)" 'BEGIN { print a + b }')
  out=$(bash examples/demo/run.sh "$work/vell" --record "$work/demo.session" 2>&1)
  recorded=$(awk -v a="$recorded" -v b="$(cpu)" 'BEGIN { print a + b }')
  frames=$((frames + $(frames_of "$out")))
done
wall=$(tail -n 1 "$work/last")
bytes=$(stat -c %s "$work/demo.session")
awk -v p="$plain" -v r="$recorded" -v f="$frames" -v n="$runs" -v b="$bytes" -v w="$wall" -v last="$(frames_of "$out")" 'BEGIN {
  printf "record: the demo, %d runs of about %d frames: %.3f ms of processor time a frame without --record, %.3f ms with, ratio %.2fx (goal: at most 1.1x)\n",
         n, f / n, p / f * 1e3, r / f * 1e3, r / p
  printf "record: its session file: %.1f KiB for %d frames in %.1f s, %.1f KiB a minute\n",
         b / 1024, last, w / 1e9, b / 1024 / (w / 1e9) * 60 }'
