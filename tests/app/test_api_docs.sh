#!/usr/bin/env bash
# The checked-in API reference (docs/api.md) and editor stubs (docs/vell.lua) are what `vell api`
# writes for this build; after a binding change, regenerate them with the commands printed below.
set -uo pipefail
vell=$1
source_dir=$2
status=0
check() {  # file, vell api options...
  local file=$1
  shift
  if ! diff -u "$source_dir/$file" <("$vell" api "$@") >/dev/null; then
    echo "FAIL: $file is stale; regenerate it: vell api $* -o $file"
    diff -u "$source_dir/$file" <("$vell" api "$@") | head -40
    status=1
  fi
}
check docs/api.md --markdown
check docs/vell.lua --luals
exit $status
