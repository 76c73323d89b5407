#!/usr/bin/env bash
# docs/guide.md's examples run as written: each section's code blocks (a block's first line names
# its file) go on top of a game from `vell new mygame`, its shell blocks run as the guide says
# (from the source folder, with this vell), the game runs, and every "-- prints:" line of the
# section is in its output, with no error.
source "$(dirname "$0")/own_netns.sh"  # the starter game under each example asks fixed loopback ports
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
guide=$source_dir/docs/guide.md
cd "$work" || exit 1

# Writes each section's files under sections/N/ and its expected lines to sections/N/prints.
python3 - "$guide" sections <<'PY' || fail "the guide's code blocks read"
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
out = sys.argv[2]
for n, section in enumerate(re.split(r"^## ", text, flags=re.M)[1:], 1):
    blocks = re.findall(r"^```(\w+)\n(.*?)^```", section, flags=re.M | re.S)
    if not blocks:
        continue
    base = os.path.join(out, str(n))
    os.makedirs(base)
    prints = []
    commands = ""
    for language, block in blocks:
        if language == "sh":
            commands += block
            continue
        first, _, body = block.partition("\n")
        path = re.sub(r"^(--|//)\s*", "", first).strip()
        os.makedirs(os.path.dirname(os.path.join(base, "game", path)), exist_ok=True)
        with open(os.path.join(base, "game", path), "w", encoding="utf-8") as f:
            f.write(body)
        prints += re.findall(r"^-- prints: (.*)$", body, flags=re.M)
    with open(os.path.join(base, "commands.sh"), "w", encoding="utf-8") as f:
        f.write(commands)
    with open(os.path.join(base, "title"), "w", encoding="utf-8") as f:
        f.write(section.partition("\n")[0])
    with open(os.path.join(base, "prints"), "w", encoding="utf-8") as f:
        f.write("\n".join(prints) + "\n")
PY

# The guide's commands say `vell`, and run from the source folder: a folder of this test's own
# sees the sources' examples/ and holds the game.
mkdir bin && ln -s "$vell" bin/vell
export PATH=$work/bin:$PATH
ran=0
for dir in sections/*/; do
  title=$(cat "$dir/title")
  top=$work/top-$(basename "$dir")
  mkdir "$top" && ln -s "$source_dir/examples" "$top/examples"
  game=$top/mygame
  (cd "$top" && vell new mygame >/dev/null) || { fail "vell new for \"$title\""; continue; }
  cp -r "$dir/game/." "$game/"
  out=$(cd "$top" && bash -e "$work/$dir/commands.sh" 2>&1) || fail "\"$title\": its commands run" "$out"
  out=$(vell run "$game" --fast --frames 120 --data "$work/data-$ran" --cache "$work/cache-$ran" 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "\"$title\" runs (exit $rc)" "$out"
  # The starter's update check finds no content server here; that line is not the example's.
  shown=$(grep -v '热更版本号 neter\(Src\|Res\)Revision 获取失败！url:' <<<"$out")
  [[ "$shown" != *"[Exception]"* && "$shown" != *"rror"* ]] || fail "\"$title\" runs without an error" "$out"
  while IFS= read -r line; do
    [ -n "$line" ] && has "\"$title\" prints" "$out" "$line"
  done < "$dir/prints"
  ran=$((ran + 1))
done
[ "$ran" -ge 5 ] || fail "the guide has its five sections with code (ran $ran)"
finish
