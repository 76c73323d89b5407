#!/usr/bin/env bash
# Whole-program run of a game's SDK paths on the desktop plug-in's answers: the sdk example
# initialises, logs in, pays (declined, then paid) and exits through `vell run`; a broken
# answers file stops the program with its line.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
# A copy of the example, so that its log folder (beside it) lands under $work too.
cp -r "$source_dir/examples/sdk" "$work/sdk"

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
  '[sdk] pay failed the account server address (definition sAccountUrl) is not an http or https address' \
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

finish
