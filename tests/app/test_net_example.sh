#!/usr/bin/env bash
# The network example as the README runs it (examples/net/run.sh), on a copy of the example so
# that its log folder stays in the temporary folder (with the script helper it sources, in the same
# places): the two frames come back and the client closes.
set -uo pipefail
vell=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/xdg-data XDG_CACHE_HOME=$work/xdg-cache
mkdir -p "$work/examples" "$work/scripts"
cp -r "$source_dir/examples/net" "$work/examples/net"
cp -r "$source_dir/scripts/lib" "$work/scripts/lib"

out=$(timeout 60 bash "$work/examples/net/run.sh" "$vell" 2>&1)
rc=$?
failures=0
for text in "event 1,0" "frame 1 (17 bytes): hello, server" "frame 2 (18 bytes): a second frame" "closed"; do
  if [[ "$out" != *"$text"* ]]; then
    echo "FAIL: no \"$text\" in the output"
    failures=$((failures + 1))
  fi
done
[ "$rc" -eq 0 ] || { echo "FAIL: run.sh exited with $rc"; failures=$((failures + 1)); }
for home in "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
  [ -e "$home" ] && { echo "FAIL: the example wrote to the default folder $home"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || echo "$out" | tail -20
[ "$failures" -eq 0 ]
