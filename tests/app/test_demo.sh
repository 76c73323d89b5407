#!/usr/bin/env bash
# The demo as scripts/demo runs it (examples/demo/run.sh with the vell program), on a copy of the
# example and the script helper it sources so that its log folder stays in the temporary folder:
# every step prints its summary line, the run exits with 0, and the account server's journal
# holds the statistics (the start report, both loading phases, an event per step) of this launch.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
fail_shows=(tail -60)  # the demo's errors come last, after its long log
mkdir -p "$work/examples" "$work/scripts"
cp -r "$source_dir/examples/demo" "$work/examples/demo"
cp -r "$source_dir/scripts/lib" "$work/scripts/lib"

journal=$work/journal
out=$(VELL_DEMO_JOURNAL=$journal timeout 120 bash "$work/examples/demo/run.sh" "$vell" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "the demo exits with 0, not $rc" "$out"

# Each step's line, in order, once in the run's log (and once again in the recap).
summary=$(grep -o '^\[Log\] \[demo\].*' <<<"$out" | sed 's/^\[Log\] //')
want=(
  '^\[demo\] update: 2 files from http://127\.0\.0\.1:[0-9]+; demo\.news of release 2, downloaded from the content server$'
  '^\[demo\] bundle: items with its dependency common: Hello from the common bundle of release 2$'
  '^\[demo\] sound: chime played to its end \(1\.2 s\)$'
  '^\[demo\] drag: Gem dropped on the Slot$'
  '^\[demo\] network: 127\.0\.0\.1:[0-9]+ echoed "hello, server" \(17 bytes\)$'
  '^\[demo\] login: SDK ready \(bundle version 119\), logged in: \{"code":0,"uid":"desktop","token":"desktop-login"\}$'
  '^\[demo\] pay: bought gem\.60, desktop-pay-O1001$'
  '^\[demo\] check: \{"code":200,"data":"\{\\"pass\\":true,\\"hits\\":\[\]\}"\}$'
  '^\[demo\] advert: \{"code":200\}$'
  '^\[demo\] statistics: start report [0-9a-f]{32}, loading phases 1 and 2, an event per step sent to http://127\.0\.0\.1:[0-9]+$'
  '^\[demo\] all 10 steps done$'
)
mapfile -t got <<<"$summary"
[ "${#got[@]}" -eq "${#want[@]}" ] || fail "the demo prints ${#want[@]} summary lines, not ${#got[@]}" "$summary"
for i in "${!want[@]}"; do
  [[ "${got[$i]:-}" =~ ${want[$i]} ]] || fail "summary line $((i + 1)): ${want[$i]}" "$summary"
done
[[ "$out" == *"---- the demo's steps ----"* ]] || fail "run.sh recaps the steps" "$out"

# The statistics reached the account server, all of this launch (its "only").
only=$(sed -n 's/^{"route":"\/appStartUp",.*"only":"\([0-9a-f]\{32\}\)"}}$/\1/p' "$journal")
[ "$(wc -l <<<"$only")" -eq 1 ] && [ -n "$only" ] || fail "one start report" "$(cat "$journal")"
[[ "$summary" == *"start report $only,"* ]] || fail "the start report's launch is the one the game printed" "$summary"
for type in 1 2; do
  start=$(grep "^{\"route\":\"/loadingStart\",.*\"loadType\":$type,\"loadTime\":0,\"only\":\"$only\"}}$" "$journal")
  end=$(grep "^{\"route\":\"/loadingEnd\",.*\"loadType\":$type,\"loadTime\":[0-9]*,\"only\":\"$only\"}}$" "$journal")
  salt=$(sed -n 's/.*"salt":"\([0-9a-f]\{32\}\)".*/\1/p' <<<"$start")
  [ -n "$salt" ] && [[ "$end" == *"\"salt\":\"$salt\""* ]] ||
    fail "loading phase $type: a start and an end report with one salt" "$(cat "$journal")"
done
events=$(sed -n "s/^{\"route\":\"\/event\",.*\"only\":\"$only\",\"eventId\":\([0-9]*\)}}$/\1/p" "$journal" | sort -n | tr '\n' ' ')
[ "$events" = "1 2 3 4 5 6 7 8 9 10 " ] || fail "an event report per step (got: $events)" "$(cat "$journal")"
for route in /order /google/charge /adOrder /adCallBack /st/checkText; do
  grep -q "^{\"route\":\"$route\"" "$journal" || fail "the account server heard $route" "$(cat "$journal")"
done

# Without its servers the demo does not hang: the update fails and the run ends with 1. (Port 1:
# nothing of ours listens there.)
mkdir -p "$work/alone"
printf 'sHotUrl:http://127.0.0.1:1\r\n' > "$work/alone/Definition"
out=$(timeout 60 "$vell" run "$work/examples/demo" --headless --data "$work/alone" --cache "$work/alone-cache" 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [[ "$out" == *"[demo] update: FAILED 0 files downloaded"* ]] ||
  fail "the demo alone exits with 1 after a failed update, not $rc" "$out"

finish
