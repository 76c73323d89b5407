#!/usr/bin/env bash
# The network example as the README runs it (examples/net/run.sh), on a copy of the example so
# that its log folder stays in the temporary folder (with the script helper it sources, in the same
# places): the two frames come back and the client closes.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
fail_shows=(tail -20)
mkdir -p "$work/examples" "$work/scripts"
cp -r "$source_dir/examples/net" "$work/examples/net"
cp -r "$source_dir/scripts/lib" "$work/scripts/lib"

out=$(timeout 60 bash "$work/examples/net/run.sh" "$vell" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "run.sh exited with $rc" "$out"
for text in "event 1,0" "frame 1 (17 bytes): hello, server" "frame 2 (18 bytes): a second frame" "closed"; do
  has "net example" "$out" "$text"
done
finish
