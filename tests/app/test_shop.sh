#!/usr/bin/env bash
# Whole-program runs of the shop example against the development account server: a purchase,
# an advert and two text checks with the normal answers, then with queued faults; and the
# server's own option errors.
#
# The moderation service's origin is a build setting with a fixed port (the third argument), so
# the server must listen there. Where the system allows it the test runs in a network namespace
# of its own, where no other run on the machine can hold that port.
set -uo pipefail
vell=$1
source_dir=$2
origin=$3

source "$(dirname "$0")/own_netns.sh"

if [[ ! "$origin" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]]; then
  echo "skipped: the moderation origin of this build is not a loopback address with a port"
  exit 77
fi
port=${BASH_REMATCH[1]}

# Only now: the re-exec above and the skip would leave a temporary folder behind.
source "$(dirname "$0")/lib.sh"
homes_stay_empty=no  # the shop's runs take the default cache folder
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
}
at_exit stop_server

# Starts the account server on the origin's port with the given options; waits until it listens
# (another run outside a namespace may hold the port for a while).
start_server() {
  local log=$work/server.out
  for _ in $(seq 1 60); do
    "$vell" serve --account --port "$port" "$@" > "$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 50); do
      grep -q "serving the account server" "$log" && return 0
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    wait "$server_pid" 2>/dev/null
    server_pid=
    sleep 0.5
  done
  echo "cannot start the account server on port $port"; cat "$log"
  exit 1
}

shop() {  # data folder name: runs the example on the real clock until the SDK ends it
  mkdir -p "$work/$1"
  printf 'sAccountUrl:%s\r\n' "$origin" > "$work/$1/Definition"
  "$vell" run "$source_dir/examples/shop" --headless --data "$work/$1" --seconds 60 2>&1
}

# The normal answers.
start_server --banned "$source_dir/examples/shop/banned.txt" --journal "$work/journal"
out=$(shop d1)
rc=$?
stop_server
[ "$rc" -eq 0 ] || fail "shop exits with 0, not $rc" "$out"
in_order "shop" "$out" \
  'order - 订单号 .....' 'order - code :0' \
  'charge - code :0' \
  '[shop] bought gem.60 desktop-pay-O1001' \
  '[shop] check 1 {"code":200,"data":"{\"pass\":true,\"hits\":[]}"}' \
  'CheckText2 - result :{"hits":["cheap-gold"]}' 'CheckText2 - result :False' \
  '[shop] check 2 {"code":201,"data":"\u8F93\u5165\u5185\u5BB9\u4E0D\u5408\u6CD5"}' \
  'PlayAdEnd - code :0' \
  '[shop] advert {"code":200}' \
  '[shop] done' \
  'DesktopPlugin: the SDK ends the run'
[[ "$out" != *"$origin"* ]] || fail "the moderation origin is never logged" "$out"
expected_journal='{"route":"/order","request":{"configId":"gem.60","rid":1001,"packageId":22}}
{"route":"/google/charge","request":{"orderid":"O1001","token":"desktop-pay-O1001","packageId":22}}
{"route":"/adOrder","request":{"adId":"daily-chest","uid":"player1"}}
{"route":"/st/checkText","request":{"toCheck":"\u4F60\u597D\uFF0C\u65C5\u884C\u8005","uid":"player1"}}
{"route":"/test/matchService.do",
{"route":"/adCallBack","request":{"packageId":22,"o":5001,"s":1}}
{"route":"/event",'
# The advert order and the first check race each other, and so do the usage event and the
# order; compare the lines as a set, the moderation and event lines by their start (the
# signature is the build's, the device's identifier the machine's).
got=$(sed -e 's/^\({"route":"\/test\/matchService.do",\).*/\1/' -e 's/^\({"route":"\/event",\).*"eventId":1}}$/\1/' \
  "$work/journal" | sort)
want=$(sort <<<"$expected_journal")
[ "$got" = "$want" ] || fail "the journal holds each request, decrypted" "$(cat "$work/journal")"
grep -q '"query":\[\["toCheck","buy cheap-gold here"\],\["scene","chat"\],\["app","qorpa"\],\["sig","[0-9a-f]\{32\}"\],\["byPinyin","true"\]\]' \
  "$work/journal" || fail "the moderation query" "$(cat "$work/journal")"

# docs/account-server.md against the server and the shell: every route it names is answered
# (not 404), and every request member it lists is sent, in its order. The statistics records
# come from a small game that clears the switches and sends each kind once.
mkdir -p "$work/stats/Resources" "$work/stats/StreamingAssets/Lua"
printf 'bloadluaDecrypt:false\r\nsAccountUrl:%s\r\n' "$origin" > "$work/stats/Resources/Definition"
cat > "$work/stats/StreamingAssets/Lua/main.lua" <<'LUA'
local s = Vell.UserStatisticMgr
s.SkipLoading, s.SkipEvent, s.SkipErrEvent, s.SkipAppForce = false, false, false, false
s.Inst:AppStartBegin()
s.Inst:LoadingBegin(1)
s.Inst:LoadingEnd(1)
s.Inst:EventNotify(3)
s.Inst:ErrorNotify(4, 'a test error')
s.Inst:AppForce(true)
LUA
start_server --journal "$work/journal-stats"
"$vell" run "$work/stats" --fast --frames 60 --data "$work/stats-data" --cache "$work/stats-cache" >/dev/null 2>&1 ||
  fail "the statistics game runs"
out=$(python3 - "$source_dir/docs/account-server.md" "$work/journal" "$work/journal-stats" "$port" <<'PY'
import json, re, sys, urllib.error, urllib.request
doc = open(sys.argv[1], encoding="utf-8").read()
heard = {}
for path in sys.argv[2:4]:
    for line in open(path, encoding="utf-8"):
        entry = json.loads(line)
        heard.setdefault(entry["route"], []).append(entry)
routes = re.findall(r"^### `(/[^`]+)`", doc, flags=re.M)
if len(routes) < 12:
    print(f"the document names {len(routes)} routes")
for section in re.split(r"^### ", doc, flags=re.M)[1:]:
    route = re.match(r"`(/[^`]+)`", section).group(1)
    try:
        code = urllib.request.urlopen(urllib.request.Request(
            f"http://127.0.0.1:{sys.argv[4]}{route}", data=b"x", method="POST"), timeout=10).status
    except urllib.error.HTTPError as e:
        code = e.code
    if code == 404:
        print(f"{route}: not answered by vell serve --account")
    listed = re.search(r"^Request members, in order: (.*)$", section, flags=re.M)
    if not listed:
        continue
    members = re.findall(r"`([^`]+)`", listed.group(1))
    if route not in heard:
        print(f"{route}: the shell sent nothing")
        continue
    for entry in heard[route]:
        sent = [name for name, _ in entry["query"]] if "query" in entry else list(entry["request"])
        at = [sent.index(m) if m in sent else -1 for m in members]
        if -1 in at or at != sorted(at):
            print(f"{route}: sent {sent}, the document lists {members}")
PY
)
stop_server
[ -z "$out" ] || fail "docs/account-server.md matches the server and the shell" "$out"

# Faults before the normal answers: every report says what went wrong, and the run still ends.
cat > "$work/faults" <<'EOF'
# route fault
/order code 7
/st/checkText code 9
/test/matchService.do reset
/adCallBack status 503
EOF
start_server --faults "$work/faults" --journal "$work/journal2"
out=$(shop d2)
rc=$?
stop_server
[ "$rc" -eq 0 ] || fail "shop with faults exits with 0, not $rc" "$out"
# Each report reaches the script before the flow's closing line.
in_order "shop with faults" "$out" \
  'order - code :7' '[Error] code 7' '[shop] pay failed code 7' 'order - code 7' \
  'CheckText - code :9' '[Error] code 9' '[shop] check 1 {"code":201,"data":"code 9"}' \
  '[shop] check 2 {"code":201,"data":"\u6587\u672C\u68C0\u67E5\u5931\u8D25\uFF01"}' \
  '[shop] advert {"code":201,"data":"\u89C2\u770B\u5E7F\u544A\u5931\u8D25\uFF01"}' \
  '[shop] done'
in_order "shop with faults" "$out" 'CheckText2 - 文本检查失败！' 'order - 观看广告失败！'
[ "$(grep -c '"route":"/order"' "$work/journal2")" -eq 1 ] || fail "a faulted request is journaled" "$(cat "$work/journal2")"

# An answer that does not read ends the flow with a clear line and no report; the game goes on.
printf '/order garbage\n' > "$work/faults3"
start_server --faults "$work/faults3"
mkdir -p "$work/d3"
printf 'sAccountUrl:%s\r\n' "$origin" > "$work/d3/Definition"
out=$("$vell" run "$source_dir/examples/shop" --headless --data "$work/d3" --seconds 2 2>&1)
rc=$?
stop_server
[ "$rc" -eq 0 ] || fail "a garbage answer does not stop the game ($rc)" "$out"
in_order "garbage answer" "$out" 'order - 订单号 .....' "the account server's answer to /order does not read"
[[ "$out" != *"[shop] bought"* && "$out" != *"[shop] pay failed"* ]] || fail "no report for a garbage answer" "$out"

# The server's option errors.
printf '/order status 503\n/order slow\n' > "$work/bad-faults"
out=$("$vell" serve --account --port 0 --faults "$work/bad-faults" 2>&1)
rc=$?
[ "$rc" -eq 2 ] || fail "a bad faults file exits with 2, not $rc" "$out"
[[ "$out" == *"$work/bad-faults:2: unknown fault \"slow\""* ]] || fail "the error names the line" "$out"
out=$("$vell" serve --port 0 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"give a folder to serve, --account, or both"* ]] || fail "nothing to serve" "$out"
out=$("$vell" serve --account --port 0 --banned "$work/missing" 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"cannot read the banned words"* ]] || fail "a missing word list" "$out"
out=$("$vell" serve "$work" --port 0 --journal "$work/j" 2>&1)
[ $? -eq 2 ] && [[ "$out" == *"go with --account"* ]] || fail "account options without --account" "$out"

finish
