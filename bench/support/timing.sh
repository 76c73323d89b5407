# Timing helpers for the bench scripts (sourced). The clock is bash's own $EPOCHREALTIME, so
# nothing is forked inside a timed interval but the program under test.

# run_us VAR CMD...: runs CMD with its output thrown away and stores its wall time (us) in VAR.
run_us() {
  local -n _out=$1
  shift
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  local t1=$EPOCHREALTIME
  _out=$(( ${t1/./} - ${t0/./} ))
}

# median N...: the middle value (the lower middle of an even count).
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# peak_kib CMD...: the peak resident size of CMD in KiB, as the kernel counted it.
peak_kib() {
  local f
  f=$(mktemp)
  /usr/bin/time -f '%M' -o "$f" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$f"
  rm -f "$f"
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
