#!/usr/bin/env bash
# The checked-in API reference (docs/api.md) and editor stubs (docs/vell.lua) are what `vell api`
# writes for this build; after a binding change, regenerate them with the commands printed below.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2

fresh() {  # file, vell api options...
  local file=$1
  shift
  if ! diff -u "$source_dir/$file" <("$vell" api "$@") >/dev/null; then
    fail "$file is stale; regenerate it: vell api $* -o $file" \
      "$(diff -u "$source_dir/$file" <("$vell" api "$@") | head -40)"
  fi
}
fresh docs/api.md --markdown
fresh docs/vell.lua --luals
finish
