#!/usr/bin/env bash
# Runs the net example against a local echo server: starts `vell echo` on a free port, points the
# example's writable Definition at it, runs the example for a few seconds of real time (it sends
# two frames and prints what comes back), then stops the server.
# Usage: examples/net/run.sh [path/to/vell]   (default: the release build that scripts/demo makes)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/lib/servers.sh"
vell=$(vell_program "$root" "${1:-}")
work="$(mktemp -d)"
trap 'stop_servers; rm -rf "$work"' EXIT

start_server port "$work/echo.out" 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$vell" echo --port 0
echo "echo server on 127.0.0.1:$port"

# A real clock: the connection and the echoes take real time, which a fast run would not wait for.
printf 'sGameServer:127.0.0.1:%s\r\n' "$port" >"$work/Definition"
"$vell" run "$here" --headless --data "$work" --cache "$work/cache" --seconds 3
