#!/usr/bin/env bash
# A release served as a game in players' hands gets it: nginx with examples/shipping/vell-cdn.conf
# over HTTPS (a certificate authority made here, trusted through VELL_CA_FILE), gzip and HTTP/2
# on. The update pass downloads the release; a 50 MiB file killed half-way is resumed with a
# Range request by the next run; a certificate from an authority the game does not trust fails
# the pass with a clear line and changes nothing.
source "$(dirname "$0")/lib.sh"
vell=$1
source_dir=$2
cd "$work" || exit 1
command -v nginx >/dev/null || { echo "nginx is missing: run scripts/setup"; exit 1; }

# Two authorities: the game trusts the first; the second signs the "wrong" certificate.
for ca in ca other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vell test $ca" \
    -keyout $ca.key -out $ca.crt 2>/dev/null
done
certificate() {  # name, signing authority
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout $1.key -out $1.csr 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > $1.ext
  openssl x509 -req -in $1.csr -CA $2.crt -CAkey $2.key -CAcreateserial -days 2 -extfile $1.ext -out $1.crt 2>/dev/null
}
certificate good ca
certificate wrong other

# Release 1 is packaged with the game; release 2, with a 50 MiB resource, is on the server.
main_lua='local hot = Vell.HotUpdateController.Builder()
local counts = {}
hot.checkCall = function(code, a, b, text)
    counts[code] = (counts[code] or 0) + 1
    if code == -1 then print("[ship] failed: " .. tostring(text)) end
end
hot.endCall = function()
    print(("[ship] done: %d downloaded, %d failed"):format(counts[5] or 0, counts[-1] or 0))
    Engine.Application.Quit(0)
end
hot:StartCheckInOut(function() hot:StartHotCheck() end)'
mkdir -p rel1/Lua rel1/Res rel2/Lua rel2/Res game/Resources
echo "$main_lua" > rel1/Lua/main.lua
echo "$main_lua" > rel2/Lua/main.lua
echo "return 'release 1'" > rel1/Lua/news.lua
echo "return 'release 2'" > rel2/Lua/news.lua
python3 -c "import sys; sys.stdout.write('a line of text that compresses well\n' * 400)" > rel2/Res/text.txt
head -c $((50 << 20)) /dev/urandom > rel2/Res/big.bin
"$vell" pack rel1 --revision 1 --packaged game/StreamingAssets --quiet || fail "release 1 packs"
"$vell" pack rel2 --revision 2 --server cdn --publish-list publish.txt --quiet || fail "release 2 packs"

# The publishing order: content, then manifests, then revision files last.
order=$(tr '\n' ' ' < publish.txt)
[[ "$order" == "Lua/main.lua Lua/news.lua Res/big.bin Res/text.txt src_versions_streaming res_versions_streaming src_revision res_revision revision " ]] ||
  fail "the publish list gives content, manifests and then revisions" "$order"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'bloadluaDecrypt:false\r\nsHotUrl:https://127.0.0.1:%s\r\n' "$port" > game/Resources/Definition

# The example's server block with this test's address, certificate and folder; nginx itself runs
# in the foreground as this user, every file it writes under $work.
serve() {  # certificate name
  sed -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port ssl http2;|" -e '/listen \[::\]:443/d' \
      -e "s|/etc/ssl/vell/cdn.example.com.crt|$work/$1.crt|" -e "s|/etc/ssl/vell/cdn.example.com.key|$work/$1.key|" \
      -e "s|root /srv/vell/cdn;|root $work/cdn;|" "$source_dir/examples/shipping/vell-cdn.conf" > server.conf
  cat > nginx.conf <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events {}
http {
    log_format vell '\$request_uri \$server_protocol "\$http_range" \$status \$body_bytes_sent \$gzip_ratio';
    access_log $work/access.log vell;
    client_body_temp_path $work/tmp-body;
    proxy_temp_path $work/tmp-proxy;
    fastcgi_temp_path $work/tmp-fastcgi;
    uwsgi_temp_path $work/tmp-uwsgi;
    scgi_temp_path $work/tmp-scgi;
    types { text/plain txt; }
    # Slow enough that a run can be stopped half-way through the big file.
    limit_rate 10m;
    include $work/server.conf;
}
CONF
  : > access.log
  nginx -p "$work" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null --cacert ca.crt --cacert other.crt "https://127.0.0.1:$port/revision" -k && return
    sleep 0.1
  done
  fail "nginx starts" "$(cat nginx-error.log)"
}
stop_nginx() { [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null; nginx_pid=; }
at_exit stop_nginx

big_md5=$(md5sum rel2/Res/big.bin | cut -d' ' -f1)
part=data/Res/big.bin.$big_md5.part
run() {  # the data folder; more options for vell run
  local data=$1
  shift
  timeout 120 "$vell" run game --fast --data "$data" --cache "$work/cache" "$@" 2>&1
}

# 1. Trusted: the first run is killed half-way through the big file.
serve good
export VELL_CA_FILE=$work/ca.crt
run "$work/data" > first.log &
runner=$!
for _ in $(seq 600); do
  size=$(stat -c %s "$part" 2>/dev/null || echo 0)
  [ "$size" -ge $((20 << 20)) ] && break
  sleep 0.05
done
kill -9 "$runner" 2>/dev/null
wait "$runner" 2>/dev/null
held=$(stat -c %s "$part" 2>/dev/null || echo 0)
[ "$held" -ge $((20 << 20)) ] && [ "$held" -lt $((50 << 20)) ] ||
  fail "the killed run leaves a part of the big file ($held bytes)" "$(cat first.log)"
[ -e data/Res/big.bin ] && fail "a part never stands in for the file" ""

# 2. The next run asks for the rest and finishes the release.
out=$(run "$work/data")
has "the second run downloads the rest" "$out" "[ship] done: "
has "the second run fails nothing" "$out" ", 0 failed"
has "the second run resumes" "$out" "Load resumed: https://127.0.0.1:$port/Res/big.bin from byte "
[ "$(md5sum < data/Res/big.bin | cut -d' ' -f1)" = "$big_md5" ] || fail "the resumed file is whole and right" ""
[ -e "$part" ] && fail "the part is gone once the file is in place" ""
log=$(cat access.log)
range=$(grep '^/Res/big.bin ' access.log | tail -1)
[[ "$range" == *"\"bytes="*"-\" 206 "* ]] || fail "the server saw a Range request answered with 206" "$log"
sent=$(awk '$1 == "/Res/big.bin" { print $5 }' access.log | tail -1)
[ "${sent:-0}" -le $((32 << 20)) ] || fail "about half of the big file is fetched again, not $sent bytes" "$log"
[[ "$(grep '^/Res/text.txt ' access.log)" == *" HTTP/2.0 "* ]] || fail "HTTP/2 is spoken" "$log"
ratio=$(awk '$1 == "/Res/text.txt" { print $6 }' access.log | head -1)
[ -n "$ratio" ] && [ "$ratio" != "-" ] || fail "text goes gzipped on the wire" "$log"
[ "$(cat data/Res/text.txt)" = "$(cat rel2/Res/text.txt)" ] || fail "the gzipped file is stored decoded" ""
headers=$(curl -sI --cacert ca.crt "https://127.0.0.1:$port/src_revision" | tr -d '\r' | tr 'A-Z' 'a-z')
has "revision files are served uncached" "$headers" "cache-control: no-cache"
headers=$(curl -sI --cacert ca.crt "https://127.0.0.1:$port/Res/text.txt" | tr -d '\r' | tr 'A-Z' 'a-z')
has "content files are served long-lived" "$headers" "cache-control: public, max-age=31536000"
stop_nginx

# 3. A certificate from an authority the game does not trust: the pass fails and writes nothing.
serve wrong
out=$(run "$work/data-wrong")
has "an untrusted certificate is named in the log" "$out" "热更版本号 neterSrcRevision 获取失败！url:https://127.0.0.1:$port/src_revision web.error:"
has "the reason is the certificate" "$out" "SSL certificate problem"
[ -z "$(find data-wrong -name '*revision*' -o -name '*.lua' -o -name '*.bin' 2>/dev/null)" ] ||
  fail "a refused server changes nothing" "$(find data-wrong | head)"
# An unreadable VELL_CA_FILE is said once and only the system's authorities count.
VELL_CA_FILE=$work/nowhere.pem out=$(run "$work/data-wrong")
has "an unreadable VELL_CA_FILE is said" "$out" "VELL_CA_FILE: cannot read $work/nowhere.pem"
stop_nginx
finish
