#!/usr/bin/env bash
# Runs the net example against a local echo server: starts `vell echo` on a free port, points the
# example's writable Definition at it, runs the example for 300 frames, then stops the server.
# Usage: examples/net/run.sh [path/to/vell]   (default: vell from the debug build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
vell="${1:-${VELL:-$root/build/debug/app/vell}}"
data="$(mktemp -d)"
log="$data/echo.out"

"$vell" echo --port 0 >"$log" 2>&1 &
echo_pid=$!
cleanup() {
    kill -INT "$echo_pid" 2>/dev/null || true
    wait "$echo_pid" 2>/dev/null || true
    rm -rf "$data"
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

printf 'sGameServer:127.0.0.1:%s\r\n' "$port" >"$data/Definition"
"$vell" run "$here" --data "$data" --fast --frames 300
