# shellcheck shell=bash
# Shared by the whole-program tests in this folder; each sources it first and ends with `finish`.
# A test keeps its own arguments (vell=$1 source_dir=$2 ...) and any helper only it needs.
set -uo pipefail

work=$(mktemp -d)
# Functions a test names with `at_exit` run before the folder goes: its background servers
# hold files in it and a port.
exit_hooks=()
at_exit() { exit_hooks+=("$1"); }
run_exit_hooks() {
  local hook
  for hook in "${exit_hooks[@]}"; do "$hook"; done
  rm -rf "$work"
}
trap run_exit_hooks EXIT

# The default data and cache homes lie under $work too: nothing lands in the user's, and
# `finish` sees a run that fell back to them. A test whose runs use the defaults on purpose
# sets homes_stay_empty=no.
export XDG_DATA_HOME=$work/xdg-data XDG_CACHE_HOME=$work/xdg-cache
homes_stay_empty=yes

failures=0
passed=0
# How much of a failed check's output to show; a test whose errors come last sets (tail -60).
fail_shows=(head -60)

fail() {  # message, output to show (optional)
  echo "FAIL: $1"
  [ -n "${2:-}" ] && echo "$2" | "${fail_shows[@]}"
  failures=$((failures + 1))
}

has() {  # name, output, text
  [[ "$2" == *"$3"* ]] || fail "$1: missing: $3" "$2"
}

# The lines must appear in this order; other lines may stand between them.
in_order() {  # name, output, lines...
  local name=$1 out=$2 rest=$2 line
  shift 2
  for line in "$@"; do
    if [[ "$rest" != *"$line"* ]]; then
      fail "$name: missing or out of order: $line" "$out"
      return
    fi
    rest=${rest#*"$line"}
  done
}

# Runs a command with a time limit, so that a hang fails the check instead of the whole test.
check() {  # name, expected exit code, text the output must hold, command...
  local name=$1 code=$2 text=$3
  shift 3
  local out rc
  out=$(timeout 60 "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$code" ] || [[ "$out" != *"$text"* ]]; then
    fail "$name (exit $rc, wanted $code and \"$text\")" "$out"
  else
    passed=$((passed + 1))
  fi
}

# Sends a signal to a background child and waits for it, setting stop_rc to its exit code. One
# still running 10 s later is killed (137), so that it fails its check instead of hanging the
# test. The killer is ended with SIGKILL: until it has started its own program it is a copy of
# this shell, which would run the folder's exit hooks on any other signal.
stop_child() {  # pid, signal
  kill "-$2" "$1" 2>/dev/null
  bash -c 'sleep 10; kill -KILL "$0"' "$1" >/dev/null 2>&1 &
  local killer=$!
  wait "$1"
  stop_rc=$?
  kill -KILL "$killer" 2>/dev/null
}

# The last command of a test: its status is the test's.
finish() {
  local home
  if [ "$homes_stay_empty" = yes ]; then
    for home in "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
      [ -e "$home" ] && fail "a command wrote to the default folder $home" "$(find "$home" | head -5)"
    done
  fi
  # Tests built on `check` count their passes; the others only their failures.
  if [ "$passed" -gt 0 ]; then
    echo "$passed passed, $failures failed"
  else
    echo "failures: $failures"
  fi
  [ "$failures" -eq 0 ]
}
