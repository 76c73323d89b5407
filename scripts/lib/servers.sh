# Development servers for the example scripts: each on a free loopback port, all stopped together.
# Source it, then:
#   vell=$(vell_program ROOT [PATH])   the vell program: PATH, else $VELL, else ROOT's release build
#   start_server VAR LOG SED COMMAND...
#       runs COMMAND in the background with its output in LOG, waits until the sed script SED
#       (run with -n on LOG) prints the port it listens on, and sets VAR to that port
#   stop_servers                       stops them (SIGINT) and waits; call it from an EXIT trap

vell_program() {
    local program=${2:-${VELL:-$1/build/release/app/vell}}
    if [ ! -x "$program" ]; then
        echo "no vell program at $program (build it with scripts/demo, or pass its path)" >&2
        return 2
    fi
    echo "$program"
}

server_pids=()

start_server() {
    # Names of their own: the caller's variable may be called port or pid.
    local _var=$1 _log=$2 _script=$3
    shift 3
    "$@" >"$_log" 2>&1 &
    local _pid=$! _port=
    server_pids+=("$_pid")
    for _ in $(seq 200); do
        _port=$(sed -n "$_script" "$_log" | head -n 1)
        [ -n "$_port" ] && break
        kill -0 "$_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$_port" ]; then
        echo "$* did not start:" >&2
        cat "$_log" >&2
        return 1
    fi
    printf -v "$_var" '%s' "$_port"
}

stop_servers() {
    local pid
    for pid in "${server_pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    server_pids=()
}
