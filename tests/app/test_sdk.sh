#!/usr/bin/env bash
# Whole-program run of a game's SDK paths on the desktop plug-in's answers: the sdk example
# initialises, logs in, pays (declined, then paid) and exits through `vell run`; a broken
# answers file stops the program with its line.
set -uo pipefail
vell=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Everything stays under $work: a copy of the example (its log folder lands beside it) and the
# default data and cache homes, checked at the end.
export XDG_DATA_HOME=$work/xdg-data XDG_CACHE_HOME=$work/xdg-cache
cp -r "$source_dir/examples/sdk" "$work/sdk"
failures=0

fail() {
  echo "FAIL: $1"
  echo "$2" | head -40
  failures=$((failures + 1))
}

# The lines must appear in this order.
in_order() {  # name, output, lines...
  local name=$1 out=$2 rest=$2
  shift 2
  for line in "$@"; do
    if [[ "$rest" != *"$line"* ]]; then
      fail "$name: missing or out of order: $line" "$out"
      return
    fi
    rest=${rest#*"$line"}
  done
}

out=$("$vell" run "$work/sdk" --cache "$work/cache" --fast --frames 600 --data "$work/d1" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "sdk example exits with 0, not $rc" "$out"
in_order "sdk example" "$out" \
  '[sdk] init {"data":"{\"appBundleVersion\":107,\"kivChannelId\":0}"}' \
  '[sdk] IsInit 1 appBundleVersion 107 kivChannelId 0 Channel 22 channel 22' \
  '[sdk] requestSdkLogin answered {"ready":true}' \
  '[sdk] login {"code":0,"uid":"player1","token":"t-player1"}' \
  '[sdk] pay failed card declined for A1000' \
  'charge - error :the account server address (definition sAccountUrl) is not an http or https address' \
  '[sdk] paid desktop-pay-A1001' \
  '[sdk] exit {"code":0}' \
  'DesktopPlugin: the SDK ends the run'
calls=$(grep -c "DesktopPlugin\.NS" <<<"$out")
[ "$calls" -eq 7 ] || fail "every SDK call is logged once ($calls)" "$out"
[[ "$out" != *"t-player1\",\"token"* ]] || fail "payloads are logged by size only" "$out"

# Answers from the command line replace the resource.
cat > "$work/init.json" <<'JSON'
{ "rules": [ { "method": "NSInit",
  "deliver": [ { "to": "receiveSdkInitCall", "text": { "data": "{\"appBundleVersion\":55,\"kivChannelId\":9}" }, "frames": 3 } ] } ] }
JSON
out=$("$vell" run "$work/sdk" --cache "$work/cache" --sdk "$work/init.json" --fast --frames 30 --data "$work/d2" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "--sdk run exits with 0, not $rc" "$out"
in_order "--sdk answers" "$out" '[sdk] IsInit 1 appBundleVersion 55 kivChannelId 9 Channel 22'

printf '{ "rules": [\n  { "method": "NSLogin",\n    "deliver": [ { "to": "receiveLogin" } ] } ] }\n' > "$work/bad.json"
out=$("$vell" run "$work/sdk" --cache "$work/cache" --sdk "$work/bad.json" --fast --frames 3 --data "$work/d3" 2>&1)
rc=$?
[ "$rc" -eq 2 ] || fail "a broken answers file exits with 2, not $rc" "$out"
[[ "$out" == *"$work/bad.json:3: unknown entry point \"receiveLogin\""* ]] || fail "the error names the line" "$out"
[[ "$out" != *"[sdk]"* ]] || fail "nothing ran before the check" "$out"

for home in "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
  [ -e "$home" ] && fail "a run wrote to the default folder $home" "$(find "$home" | head -5)"
done

echo "failures: $failures"
[ "$failures" -eq 0 ]
