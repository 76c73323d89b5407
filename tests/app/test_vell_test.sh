#!/usr/bin/env bash
# Whole-program checks of headless runs that scripts control: `vell test` on a small game with a
# passing test, a failing one, one that waits ten frames and one whose host call fails (lines,
# JUnit XML, exit code), and on tests that never yield or fail in ways that are hard to show;
# Engine.Application.Quit(3) from OnUpdate ends `vell run` with 3; a script error outside the
# tests fails `vell test`; and the hello example's own tests pass.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2

game=$work/game
mkdir -p "$game/Resources" "$game/StreamingAssets/Lua/tests"
printf 'bloadluaDecrypt:false\r\n' > "$game/Resources/Definition"
cat > "$game/StreamingAssets/Lua/main.lua" <<'LUA'
print('main must not run under vell test')
LUA
cat > "$game/StreamingAssets/Lua/tests/sample.lua" <<'LUA'
local T = {}
function T.testAdds() assert(1 + 1 == 2) end
function T.testFails() assert(1 + 1 == 3, "one and one make two") end
function T.testWaitsTenFrames()
  local start = Engine.Time.frameCount
  for _ = 1, 10 do coroutine.yield() end
  assert(Engine.Time.frameCount - start == 10, "frames: " .. (Engine.Time.frameCount - start))
end
function T.testHostCallFails() return Vell.Tools.Ten2Hex("not a number") end
function T.helper() error("not a test: never called") end
return T
LUA
out=$("$vell" test "$game" --fast --data "$work/d" --cache "$work/c" --junit "$work/junit.xml" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "a failing test exits with 1, not $rc" "$out"
has "vell test" "$out" "ok   tests.sample.testAdds"
has "vell test" "$out" "FAIL tests.sample.testFails"
has "vell test" "$out" "tests/sample.lua:3: one and one make two"
has "vell test" "$out" "stack traceback:"
has "vell test" "$out" "ok   tests.sample.testWaitsTenFrames"
has "vell test" "$out" "FAIL tests.sample.testHostCallFails"
has "vell test" "$out" "4 tests, 2 failed"
[[ "$out" != *"main must not run"* ]] || fail "vell test does not call Launch" "$out"
[[ "$out" != *"not a test"* ]] || fail "only functions named test... run" "$out"
xml=$(cat "$work/junit.xml" 2>/dev/null)
has "junit" "$xml" '<testsuite name="tests.sample" tests="4" failures="2"'
has "junit" "$xml" '<testcase classname="tests.sample" name="testAdds"'
has "junit" "$xml" '<failure message="tests/sample.lua:3: one and one make two">'

# Tests that never yield are stopped at --timeout (also in a loop that swallows errors and in a
# coroutine made when the module loaded), and so is a module that never finishes loading; an
# error whose __tostring fails fails its test only. The later tests run, the summary and the
# JUnit file come, and names that are not well-formed text still give well-formed XML.
spin=$work/spin
mkdir -p "$spin/Resources" "$spin/StreamingAssets/Lua/tests"
printf 'bloadluaDecrypt:false\r\n' > "$spin/Resources/Definition"
printf 'print("main")' > "$spin/StreamingAssets/Lua/main.lua"
printf 'while true do end' > "$spin/StreamingAssets/Lua/tests/a_load.lua"
cat > "$spin/StreamingAssets/Lua/tests/b_spin.lua" <<'LUA'
local T = {}
local worker = coroutine.wrap(function() while true do end end)
function T.testBadError() error(setmetatable({}, {__tostring = function() error("no text") end})) end
function T.testSpins() while true do end end
function T.testSpinsInAWorker() worker() end
function T.testSpinsSwallowingErrors() coroutine.yield() while true do pcall(function() while true do end end) end end
T["test\255name\239\191\190\1"] = function() end
return T
LUA
printf 'return { testRunsAfter = function() end }' > "$spin/StreamingAssets/Lua/tests/c_after.lua"
spin_run=("$vell" test "$spin" --fast --data "$work/ds" --cache "$work/c")
out=$(timeout -k 5 60 "${spin_run[@]}" --timeout 1 --junit "$work/spin.xml" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "tests that time out exit with 1, not $rc" "$out"
in_order "stopped tests" "$out" "FAIL tests.a_load.(load)" "timed out after 1 s" \
  "FAIL tests.b_spin.testBadError" "the error (a table) could not be shown: its __tostring failed: tests/b_spin.lua:3: no text" \
  "FAIL tests.b_spin.testSpins" "timed out after 1 s" "tests/b_spin.lua:4:" \
  "FAIL tests.b_spin.testSpinsInAWorker" "timed out after 1 s" \
  "FAIL tests.b_spin.testSpinsSwallowingErrors" "timed out after 1 s" \
  "ok   tests.b_spin.test" "ok   tests.c_after.testRunsAfter" "7 tests, 5 failed"
if xml_error=$(xmllint --noout "$work/spin.xml" 2>&1); then
  has "junit of stopped tests" "$(cat "$work/spin.xml")" '<failure message="timed out after 1 s">'
  has "junit of stopped tests" "$(cat "$work/spin.xml")" $'name="test\xef\xbf\xbdname\xef\xbf\xbd\xef\xbf\xbd"'
else
  fail "the JUnit file is not well-formed XML" "$xml_error"
fi

# Ctrl-C stops a test that never yields and ends the run as interrupted.
"${spin_run[@]}" 'tests.b_*' >"$work/spin.out" 2>&1 &
spin_pid=$!
for _ in $(seq 200); do
  grep -q testBadError "$work/spin.out" && break
  sleep 0.05
done
stop_child "$spin_pid" INT
[ "$stop_rc" -eq 130 ] || fail "Ctrl-C on a test that never yields exits with 130, not $stop_rc" "$(cat "$work/spin.out")"

# A pattern that matches nothing is a failure too (a typo must not pass as green).
out=$("$vell" test "$game" --fast --data "$work/d" --cache "$work/c" 'tests.none*' 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "no matching module exits with 1, not $rc" "$out"
has "no modules" "$out" "no test modules match tests.none*"

# A script ends the run with its own exit code, after the frame it asked in.
cat > "$game/StreamingAssets/Lua/main.lua" <<'LUA'
local mono = Vell.LuaMono()
mono.bUpdateState = true
mono:LoadLua("Quitter", "function OnUpdate() print('frame ' .. Engine.Time.frameCount .. ' headless ' .. tostring(Engine.Application.isHeadless)) if Engine.Time.frameCount == 5 then Engine.Application.Quit(3) end end")
LUA
out=$("$vell" run "$game" --fast --frames 100 --data "$work/d" --cache "$work/c" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || fail "Quit(3) exits with 3, not $rc" "$out"
has "quit" "$out" "frame 5 headless true"
[[ "$out" != *"frame 6"* ]] || fail "the run ends after the frame that quit" "$out"

# A script error outside the tests (a component's hook) fails the run, as `vell run --strict` does.
noisy=$work/noisy
mkdir -p "$noisy/Resources" "$noisy/StreamingAssets/Lua/tests"
printf 'bloadluaDecrypt:false\r\n' > "$noisy/Resources/Definition"
printf '{ "objects": [ { "name": "Noisy", "LuaMono": { "script": "Noisy", "bStart": true, "bUpdateState": true } } ] }' \
  > "$noisy/Resources/Scene.json"
printf 'function OnUpdate() error("noisy hook") end' > "$noisy/Resources/Noisy.lua"
printf 'return { testWaits = function() for _ = 1, 3 do coroutine.yield() end end }' \
  > "$noisy/StreamingAssets/Lua/tests/wait.lua"
out=$("$vell" test "$noisy" --fast --data "$work/dn" --cache "$work/c" 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [[ "$out" == *"[Exception] Noisy.lua:1: noisy hook"* ]] &&
  [[ "$out" == *"vell test: a script error ended the run"* ]] ||
  fail "a hook's error under vell test ends the run with 1, not $rc" "$out"

# The hello example's own tests (encrypted by the build, read through the shell's loaders).
cp -r "$source_dir/examples/hello" "$work/hello"
out=$("$vell" test "$work/hello" --fast --data "$work/dh" --cache "$work/c" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "the hello example's tests pass (exit $rc)" "$out"
has "hello tests" "$out" " failed"

finish
