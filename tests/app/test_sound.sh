#!/usr/bin/env bash
# Whole-program checks of asset bundles and sound: vell bundle refuses what it cannot build, and
# the sound example, bundled and packed from its sources, loads its bundles and plays its chime.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
homes_stay_empty=no  # the example's runs take the default cache folder

tree() {  # a bundle tree: name, then "bundle:dependency,dependency" items
  local dir=$work/$1
  shift
  for item in "$@"; do
    local name=${item%%:*} deps=${item#*:}
    mkdir -p "$dir/$name"
    echo "$name" > "$dir/$name/name.txt"
    if [ -n "$deps" ]; then
      printf '{"dependencies": ["%s"]}' "${deps//,/\", \"}" > "$dir/$name/bundle.json"
    fi
  done
  echo "$dir"
}

check "cycle" 2 "dependency cycle: a -> b -> a" "$vell" bundle "$(tree cycle a:b b:a)" "$work/out1"
check "own dependency" 2 "dependency cycle: a -> a" "$vell" bundle "$(tree self a:a)" "$work/out2"
check "unknown dependency" 2 "bundle \"a\" depends on \"nowhere\", which is no bundle" \
  "$vell" bundle "$(tree unknown a:nowhere)" "$work/out3"
check "same name hash" 2 "bundle names \"b1830297\" and \"b3600148\" have the same name hash 538384960" \
  "$vell" bundle "$(tree hash b1830297: b3600148:)" "$work/out4"
check "main bundle's name" 2 "\"Android\" is the main bundle's name" "$vell" bundle "$(tree main Android:)" "$work/out5"
check "a bundle inside another" 2 "bundle \"ui/shop\" lies inside bundle \"ui\"" \
  "$vell" bundle "$(tree nested ui: ui/shop:)" "$work/out6"
if [ -e "$work/out1" ] || [ -e "$work/out4" ] || [ -e "$work/out6" ]; then
  fail "a refused tree wrote bundles"
fi
# A file that cannot be read stops the run after the first bundle was written: nothing of it
# reaches the output, a new folder or one that holds other files.
broken=$(tree broken a: b:)
ln -sf /proc/self/mem "$broken/b/unreadable.bin"
check "an unreadable file" 1 "cannot read $broken/b/unreadable.bin" "$vell" bundle "$broken" "$work/out7"
mkdir -p "$work/out8" && echo kept > "$work/out8/other.txt"
check "an unreadable file, into a folder" 1 "cannot read" "$vell" bundle "$broken" "$work/out8"
if [ -e "$work/out7" ] || [ "$(ls -A "$work/out8")" != "other.txt" ] || [ -n "$(ls -A "$work" | grep '^\.out')" ]; then
  fail "a failed run left output" "$(ls -RA "$work/out7" "$work/out8" 2>&1; ls -A "$work")"
fi
rm "$broken/b/unreadable.bin"
check "into a folder that holds other files" 0 "bundled 2 bundles" "$vell" bundle "$broken" "$work/out8"
if [ "$(cd "$work/out8" && ls -A | sort | tr '\n' ' ')" != "Android a b other.txt " ]; then
  fail "the bundles join the folder's other files" "$(ls -A "$work/out8")"
fi

# The sound example from its sources, as its README section builds it.
app=$work/sound
mkdir -p "$app/content"
cp -r "$source_dir/examples/sound/Resources" "$app/"
cp -r "$source_dir/examples/sound/Scripts" "$app/content/Lua"
check "bundle the example" 0 "bundled 2 bundles (2 files) and the main bundle Android" \
  "$vell" bundle "$source_dir/examples/sound/Bundles" "$app/content/Res"
check "pack the example" 0 "" "$vell" pack "$app/content" --revision 1 --encrypt --packaged "$app/StreamingAssets" --quiet

out=$("$vell" run "$app" --fast --frames 120 --data "$work/data" 2>&1)
want="[sound] Hello from the common bundle
[sound] playing chime (1.2 s)
[sound] chime ended"
got=$(echo "$out" | grep -o '\[sound\].*')
if [ "$got" != "$want" ]; then
  fail "the example under --fast printed" "$(tail -20 <<<"$out")"
else
  passed=$((passed + 1))
fi
out=$("$vell" run "$app" --headless --mute --seconds 2 --data "$work/data" 2>&1)
if [[ "$out" != *"[sound] chime ended"* ]] || [[ "$out" == *"audio:"* ]]; then
  fail "the example under --mute (played out silently, no device line)" "$(tail -20 <<<"$out")"
else
  passed=$((passed + 1))
fi

finish
