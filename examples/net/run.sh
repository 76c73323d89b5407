#!/usr/bin/env bash
# Runs the net example against a local echo server: starts `vell echo` on a free port, points the
# example's writable Definition at it, runs the example for a few seconds of real time (it sends
# two frames and prints what comes back), then stops the server.
# Usage: examples/net/run.sh [path/to/vell]   (default: the release build that scripts/demo makes)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
vell="${1:-${VELL:-$root/build/release/app/vell}}"
if [ ! -x "$vell" ]; then
    echo "run.sh: no vell program at $vell (build it with scripts/demo, or pass its path)" >&2
    exit 2
fi
work="$(mktemp -d)"
log="$work/echo.out"

"$vell" echo --port 0 >"$log" 2>&1 &
echo_pid=$!
cleanup() {
    kill -INT "$echo_pid" 2>/dev/null || true
    wait "$echo_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$log")"
    [ -n "$port" ] && break
    kill -0 "$echo_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.05
done
[ -n "$port" ] || { echo "run.sh: the echo server did not start" >&2; exit 1; }
echo "echo server on 127.0.0.1:$port"

# A real clock: the connection and the echoes take real time, which a fast run would not wait for.
printf 'sGameServer:127.0.0.1:%s\r\n' "$port" >"$work/Definition"
"$vell" run "$here" --data "$work" --cache "$work/cache" --seconds 3
