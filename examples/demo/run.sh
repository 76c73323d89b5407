#!/usr/bin/env bash
# Runs the demo game with everything it talks to, each on a free loopback port:
#   - vell serve: the content server, holding release 2 of the demo (built here: the files of
#     Update/ over Scripts/ and Bundles/), and the development account server, its journal kept;
#   - vell echo: the game server.
# It writes their addresses into the demo's writable Definition, runs the game (on the real
# clock; it quits by itself when its steps are done), prints the summary lines and what the
# account server heard, and stops the servers on every way out.
# Usage: examples/demo/run.sh [path/to/vell] [vell run options, e.g. --window]
#   VELL_DEMO_JOURNAL=FILE keeps the account server's journal there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/lib/servers.sh"
program=
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
    program=$1
    shift
fi
vell=$(vell_program "$root" "$program")
if [ ! -f "$here/StreamingAssets/revision" ]; then
    echo "run.sh: the demo's packaged content is missing; the build makes it (scripts/demo)" >&2
    exit 2
fi
work="$(mktemp -d)"
trap 'stop_servers; rm -rf "$work"' EXIT
journal=${VELL_DEMO_JOURNAL:-$work/journal}
: >"$journal"

# Release 2 on the content server: one script and one bundle differ from the packaged release 1.
mkdir -p "$work/content"
cp -r "$here/Scripts" "$work/content/Lua"
cp -r "$here/Update/Scripts/." "$work/content/Lua/"
cp -r "$here/Bundles" "$work/bundles"
cp -r "$here/Update/Bundles/." "$work/bundles/"
"$vell" bundle "$work/bundles" "$work/content/Res" >/dev/null
"$vell" pack "$work/content" --revision 1 --src-revision 2 --res-revision 2 --encrypt --server "$work/cdn" \
    --previous "$here/StreamingAssets"

start_server port "$work/serve.out" 's/^serving the account server on http:\/\/127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' \
    "$vell" serve "$work/cdn" --account --port 0 --journal "$journal"
start_server echo_port "$work/echo.out" 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$vell" echo --port 0
echo "content and account server on http://127.0.0.1:$port, echo server on 127.0.0.1:$echo_port"

mkdir -p "$work/data"
printf 'sHotUrl:http://127.0.0.1:%s\r\nsAccountUrl:http://127.0.0.1:%s\r\nsGameServer:127.0.0.1:%s\r\n' \
    "$port" "$port" "$echo_port" >"$work/data/Definition"
# Headless unless a window is asked for.
shown=(--headless)
for arg in "$@"; do [ "$arg" = --window ] && shown=(); done
set +e
"$vell" run "$here" "${shown[@]}" --data "$work/data" --cache "$work/cache" "$@" 2>&1 | tee "$work/run.out"
rc=${PIPESTATUS[0]}
set -e
stop_servers

echo
echo "---- the demo's steps ----"
grep -o '\[demo\].*' "$work/run.out" || true
echo "---- what the account server heard ----"
sed -n 's/^{"route":"\([^"]*\)".*/\1/p' "$journal" | sort | uniq -c
exit "$rc"
