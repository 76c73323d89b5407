#!/usr/bin/env bash
# The command line as a newcomer meets it: help and version, usage errors and the exit codes
# every command shares (0 done, 1 failed, 2 bad usage or input, 130 interrupted), and the
# development servers' handling of their port.
source "$(dirname "$0")/lib.sh"
vell=$1

# The servers started below, killed on every exit (a failed check may leave one running).
pids=()
kill_started() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
}
at_exit kill_started

# Waits up to 10 s for a line of `file` to match the sed expression; prints what it captured.
wait_for() {  # file, sed expression
  local got=""
  for _ in $(seq 200); do
    got=$(sed -n "$2" "$1" 2>/dev/null | head -1)
    [ -n "$got" ] && break
    sleep 0.05
  done
  echo "$got"
}

# Sends `signal` to a background process and checks its exit code.
check_stopped() {  # name, pid, signal, expected exit code
  stop_child "$2" "$3"
  if [ "$stop_rc" -ne "$4" ]; then fail "$1 (exit $stop_rc, wanted $4)"; else passed=$((passed + 1)); fi
}

mkdir -p "$work/app/Resources" "$work/app/StreamingAssets/Lua" "$work/src/Lua" "$work/served"
printf 'print("up")' > "$work/src/main.lua"
"$vell" pack-lua "$work/src" "$work/app/StreamingAssets/Lua" >/dev/null
run=("$vell" run "$work/app" --headless --data "$work/data" --cache "$work/cache")

# Help and version.
check "version" 0 "vell 0." "$vell" --version
check "help lists the commands" 0 "help                        List the commands" "$vell" help
check "help of a command" 0 "Usage: vell run [OPTIONS] APP" "$vell" help run
check "help of the server" 0 "Usage: vell serve [OPTIONS] [DIR]" "$vell" help serve
check "--help of the server" 0 "Usage: vell serve [OPTIONS] [DIR]" "$vell" serve --help
check "help --help" 0 "help                        List the commands" "$vell" help --help

# Usage errors: one message naming the problem, exit code 2.
check "no command" 2 "a command is needed" "$vell"
check "unknown command" 2 "unknown command 'rn'" "$vell" rn "$work/app"
check "help of an unknown command" 2 "unknown command 'rn'" "$vell" help rn
check "unknown option" 2 "Run 'vell help run' for its options." "${run[@]}" --fast --frame 3
for bad in "--frames 0" "--frames -1" "--seconds 0" "--seconds -2"; do
  # shellcheck disable=SC2086
  check "run $bad" 2 "vell run: ${bad%% *}: must be" "${run[@]}" --fast $bad
done
check "negative revision" 2 "vell pack: --revision: must be 0 or more, not -3" \
  "$vell" pack "$work/src" --revision -3 --server "$work/refused"
[ -e "$work/refused" ] && fail "a refused pack wrote $work/refused"
check "port out of range" 2 "--port" "$vell" serve "$work/served" --port 70000

# A release leaves the game's tests out unless asked.
mkdir -p "$work/game/Lua/tests"
printf 'return 1' > "$work/game/Lua/main.lua"
printf 'return {}' > "$work/game/Lua/tests/t.lua"
check "pack leaves tests out" 0 "left out the game's tests: 1 file under Lua/tests/ (--with-tests keeps them)" \
  "$vell" pack "$work/game" --revision 1 --server "$work/release"
[ -f "$work/release/Lua/main.lua" ] && [ ! -e "$work/release/Lua/tests" ] &&
  ! grep -q tests "$work/release/src_versions_streaming" || fail "the release holds no tests" "$(find "$work/release")"
check "pack --with-tests" 0 "scripts: 2 files" "$vell" pack "$work/game" --revision 1 --with-tests --server "$work/full"
[ -f "$work/full/Lua/tests/t.lua" ] || fail "--with-tests keeps them" "$(find "$work/full")"

# Done, and interrupted.
check "a bounded run" 0 "up" "${run[@]}" --fast --frames 2
"${run[@]}" --seconds 60 >"$work/run.out" 2>&1 &
pids+=($!)
[ -n "$(wait_for "$work/run.out" '/up/p')" ] || fail "the run did not start: $(cat "$work/run.out")"
check_stopped "Ctrl-C ends a run" $! INT 130

# A script that never returns is stopped too: the launch script, in a coroutine that swallows
# the errors it gets, and a component's hook under --strict (the interrupted hook is no failure).
spin_names=("the launch script" "a component's hook")
spins=(
  'print("up") coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()'
  'print("up") local m = Vell.LuaMono() m.bUpdateState = true m:LoadLua("Spin", "function OnUpdate() while true do end end")'
)
for i in 0 1; do
  mkdir -p "$work/spin$i-src" "$work/spin$i/Resources"
  printf '%s' "${spins[$i]}" > "$work/spin$i-src/main.lua"
  "$vell" pack-lua "$work/spin$i-src" "$work/spin$i/StreamingAssets/Lua" >/dev/null
  for signal in INT TERM; do
    "$vell" run "$work/spin$i" --strict --data "$work/spin-data" --cache "$work/cache" >"$work/spin.out" 2>&1 &
    pids+=($!)
    [ -n "$(wait_for "$work/spin.out" '/up/p')" ] || fail "the spinning run did not start: $(cat "$work/spin.out")"
    check_stopped "SIG$signal stops ${spin_names[$i]} that never returns" $! "$signal" 130
  done
done

"$vell" echo --port 0 >"$work/echo.out" 2>&1 &
pids+=($!)
[ -n "$(wait_for "$work/echo.out" 's/^listening on .*:\([0-9]*\)$/\1/p')" ] || fail "echo did not start"
check_stopped "SIGTERM ends the echo server" $! TERM 130

# A port in use is refused, as by vell echo; --verbose shows each answer's status.
printf 'content' > "$work/served/file.txt"
"$vell" serve "$work/served" --port 0 --verbose >"$work/serve.out" 2>&1 &
pids+=($!)
serve_pid=$!
port=$(wait_for "$work/serve.out" 's/^serving .* on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p')
if [ -z "$port" ]; then
  fail "serve did not start: $(cat "$work/serve.out")"
else
  check "a port in use" 1 "cannot listen on 127.0.0.1:$port: Address already in use (--port 0 picks a free port)" \
    "$vell" serve "$work/served" --port "$port"
  check "a port in use, for vell echo" 1 "vell echo: cannot listen on 127.0.0.1:$port: Address already in use (--port 0 picks a free port)" \
    "$vell" echo --port "$port"
  got=$(curl --noproxy '*' -s "http://127.0.0.1:$port/file.txt")
  [ "$got" = content ] || fail "the first server no longer answers: '$got'"
  curl --noproxy '*' -s -o /dev/null "http://127.0.0.1:$port/missing.txt"
  [ -n "$(wait_for "$work/serve.out" '/^GET \/missing.txt 404$/p')" ] || fail "no 404 line: $(cat "$work/serve.out")"
  grep -qx 'GET /file.txt 200' "$work/serve.out" || fail "--verbose: $(cat "$work/serve.out")"
  check_stopped "Ctrl-C ends the server" "$serve_pid" INT 130
fi

finish
