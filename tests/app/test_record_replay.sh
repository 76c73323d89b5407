#!/usr/bin/env bash
# vell run --record and vell replay on the demo: a recording made with the demo's servers running
# replays after they stopped with the same log lines and the same screenshot; the demo with one
# changed script line departs from it at the frame where it sends something else; the dice and the
# date of the standard library replay too; a session file that does not read and a data folder
# over the cap are refused.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
fail_shows=(tail -40)
mkdir -p "$work/examples" "$work/scripts"
cp -r "$source_dir/examples/demo" "$work/examples/demo"
cp -r "$source_dir/scripts/lib" "$work/scripts/lib"
session=$work/demo.session

# The game's own lines, without the program's.
log_lines() { grep -E '^\[(Log|Warning|Error|Assert|Exception)\] ' <<<"$1"; }

recorded=$(timeout 120 bash "$work/examples/demo/run.sh" "$vell" --record "$session" --screenshot "$work/recorded.png" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "the recorded demo exits with 0, not $rc" "$recorded"
frames=$(sed -n 's/^vell run: the session is in .* (\([0-9]*\) frames, [0-9]* KiB)$/\1/p' <<<"$recorded")
[ -n "$frames" ] || fail "vell run says where the session is and how many frames it holds" "$recorded"
has "the recording saw the drag" "$recorded" "[demo] drag: Gem dropped on the Slot"

# run.sh stopped the servers: everything the game gets comes from the file.
replayed=$(timeout 120 "$vell" replay "$session" --screenshot "$work/replayed.png" --at "${frames:-1}" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "the replay exits with 0, not $rc" "$replayed"
has "the replay ends saying so" "$replayed" "vell replay: $frames frames replayed as recorded"
[ "$(log_lines "$recorded")" = "$(log_lines "$replayed")" ] ||
  fail "the replay logs what the recording logged, line for line" \
    "$(diff <(log_lines "$recorded") <(log_lines "$replayed"))"
cmp -s "$work/recorded.png" "$work/replayed.png" ||
  fail "the screenshot of frame $frames (after the drag) is the recording's, byte for byte"

# The same demo with one line changed: its frame to the game server is 7 bytes longer.
cp -r "$work/examples/demo" "$work/changed"
sed -i "s/PackHeadData('hello, server', 4)/PackHeadData('hello, server, again', 4)/" "$work/changed/Scripts/demo/game.lua"
grep -q "hello, server, again" "$work/changed/Scripts/demo/game.lua" || fail "the test changes the demo's network step"
"$vell" pack-lua "$work/changed/Scripts" "$work/changed/StreamingAssets/Lua" >/dev/null
out=$(timeout 120 "$vell" replay "$session" --app "$work/changed" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "the changed game's replay exits with 1, not $rc" "$out"
has "the changed game is named as different" "$out" "its scripts or definitions differ from the recording's"
[[ "$out" =~ vell\ replay:\ frame\ [0-9]+:\ the\ game\ sent\ a\ frame\ of\ 24\ bytes\ to\ 127\.0\.0\.1:[0-9]+\;\ the\ recording\ has\ 17\ bytes ]] ||
  fail "the first difference names the frame and what the game sent" "$out"
[[ "$out" != *"[demo] network:"* ]] || fail "the replay ends at the frame of the difference" "$out"

# The dice and the date of the standard library, and the real clock, come back from the file.
"$vell" new "$work/dice" >/dev/null
cat >"$work/dice/Resources/Pulse.lua" <<'LUA'
local frames = 0
function OnUpdate()
    frames = frames + 1
    print(('dice %d %.9f %d %s %.9f'):format(math.random(1 << 40), Engine.Time.realtimeSinceStartup, os.time(),
        os.date('%H:%M:%S'), os.clock()))
    if frames == 20 then Engine.Application.Quit(0) end
end
LUA
recorded=$(timeout 60 "$vell" run "$work/dice" --headless --data "$work/dice-data" --cache "$work/dice-cache" \
  --record "$work/dice.session" 2>&1)
replayed=$(timeout 60 "$vell" replay "$work/dice.session" 2>&1)
rc=$?
dice() { grep '^\[Log\] dice ' <<<"$1"; }
[ "$rc" -eq 0 ] && [ "$(dice "$recorded" | wc -l)" -eq 20 ] && [ "$(dice "$recorded")" = "$(dice "$replayed")" ] ||
  fail "math.random, os.time, os.date, os.clock and realtimeSinceStartup replay as recorded (exit $rc)" \
    "$(diff <(dice "$recorded") <(dice "$replayed"))"

# --until stops early and is no difference; a frame past the recording is refused.
check "--until stops at its frame" 0 "vell replay: 5 frames replayed as recorded" "$vell" replay "$session" --until 5
check "--until past the recording" 2 "--until 99999: the recording has $frames frames" \
  "$vell" replay "$session" --until 99999

# Files that are no session, or no longer one.
head -c 2000 "$session" >"$work/cut.session"
check "a cut-off file" 2 "cut.session: not a readable session file" "$vell" replay "$work/cut.session"
printf 'not a zip' >"$work/text.session"
check "a file that is no zip" 2 "not a readable session file" "$vell" replay "$work/text.session"
check "a missing file" 2 "nothing.session: cannot open" "$vell" replay "$work/nothing.session"

# A data folder over the cap is refused before the game starts.
mkdir -p "$work/big"
head -c $((3 << 20)) /dev/zero >"$work/big/blob"
check "a data folder over --record-cap" 2 "holds 3 MiB, more than the 2 MiB a session file keeps of it" \
  "$vell" run "$work/examples/demo" --headless --data "$work/big" --cache "$work/big-cache" --record "$work/big.session" \
  --record-cap 2
[ ! -e "$work/big.session" ] || fail "a refused recording writes no file"

finish
