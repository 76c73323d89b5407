#!/usr/bin/env bash
# The build installed as a user installs it: `cmake --install` into a new prefix gives a `vell`
# (and the vell-serve it starts) that makes and runs a game from anywhere, with its manual page
# and the script API's reference; `cpack -G DEB` packs the same files.
source "$(dirname "$0")/lib.sh"
build=$1
homes_stay_empty=no  # the installed program runs with its default folders, under $work
prefix=$work/prefix

out=$(cmake --install "$build" --prefix "$prefix" 2>&1)
[ $? -eq 0 ] || fail "cmake --install exits with 0" "$out"
for file in bin/vell bin/vell-serve share/man/man1/vell.1 share/doc/vell/api.md share/doc/vell/vell.lua; do
  [ -s "$prefix/$file" ] || fail "installed: $file" "$(cd "$prefix" 2>/dev/null && find . | head -20)"
done

export PATH=$prefix/bin:$PATH
cd "$work" || exit 1
check "the installed vell makes a game" 0 "vell run mygame" vell new mygame
check "the installed vell runs it" 0 "[game] Hello from mygame" vell run mygame --fast --frames 5
check "the installed vell serve finds the vell-serve beside it" 0 "--account" vell serve --help

# The manual page holds every command that `vell help` lists.
page=$(cat "$prefix/share/man/man1/vell.1")
for command in $(vell help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }'); do
  has "the manual page has the command $command" "$page" ".SS ${command//-/\\-}"
done
has "the manual page is a page" "$page" ".TH VELL 1"

out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" 2>&1)
deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "cpack -G DEB writes a package" "$out"
else
  files=$(dpkg-deb -c "$deb")
  for file in usr/bin/vell usr/bin/vell-serve usr/share/man/man1/vell.1 usr/share/doc/vell/api.md; do
    has "the package holds $file" "$files" "./$file"
  done
  for need in fonts-dejavu-core libcurl4 libsdl2-2.0-0 libsndfile1; do
    has "the package names what it opens at run time" "$(dpkg-deb -f "$deb" Depends)" "$need"
  done
fi

finish
