#!/usr/bin/env bash
# Our OPC UA server stack next to a node-opcua server on loopback, one after the other: each
# holds 8000 Int32 items that all change once a second, with one node-opcua client monitoring
# every item in one subscription. Both servers run twice: over SecurityPolicy None, then with
# the client on Basic256Sha256 SignAndEncrypt (a client certificate made here, in our server's
# trust list). Per run: time to create the items, CPU seconds and peak memory of the server
# process over the measuring window (and its memory not from files, RssAnon), data changes the
# client received (every item must deliver).
# The last line is "ratio: R" (our CPU seconds / node-opcua's over None; the goal is <= 0.03);
# the line before it "encrypted ratio: R" (the same with SignAndEncrypt; goal <= 0.04); the
# memory ratio (goal <= 0.2), our memory not from files (goal <= 16 MiB) and "client cpu
# ratio: R" (the client's CPU seconds with our server / with node-opcua's, over None; goal <= 1:
# our messages must not cost the client more) come before them.
#   MEASURE_SECONDS (60)  SETTLE_SECONDS (5)  ITEMS (8000)  PUBLISHING_MS (1000)  SAMPLING_MS
#   (= PUBLISHING_MS)  BUILD_DIR (build-bench-opcua)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-opcua}
seconds=${MEASURE_SECONDS:-60}
settle=${SETTLE_SECONDS:-5}
items=${ITEMS:-8000}
export PUBLISHING_MS=${PUBLISHING_MS:-1000}
export SAMPLING_MS=${SAMPLING_MS:-$PUBLISHING_MS}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target ua_bench_server >/dev/null

. bench/common.sh
node_packages

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

# measure NAME CLIENT_PKI COMMAND...: runs one server with its client (secured with the
# certificate of CLIENT_PKI when that is not empty) and leaves the results in $work/NAME.result
# as "create_ms cpu_s wall_s hwm_kib rss_kib changes updated client_cpu_s missed".
measure() {
    local name=$1 client_pki=$2
    shift 2
    local out="$work/$name.server.out" cout="$work/$name.client.out"
    "$@" >"$out" 2>"${out%.out}.err" &
    local server=$!
    pids+=("$server")
    wait_for "$out" "^port: " 180 "$server"
    local port prefix create_ms
    port=$(sed -n 's/^port: //p' "$out")
    prefix=$(sed -n 's/^prefix: //p' "$out")
    create_ms=$(sed -n 's/^create_ms: //p' "$out")

    node "$node_dir/client.mjs" "opc.tcp://127.0.0.1:$port" "$prefix" "$items" $client_pki \
        >"$cout" 2>"${cout%.out}.err" &
    local client=$!
    pids+=("$client")
    wait_for "$cout" "^ready$" 180 "$client"
    sleep "$settle" # let start-up settle before the window opens

    local cpu0 ccpu0 t0 cpu1 ccpu1 t1 hwm rss anon
    cpu0=$(cpu_ticks "$server")
    ccpu0=$(cpu_ticks "$client")
    t0=$(date +%s.%N)
    kill -USR2 "$client"
    wait_for "$cout" "^mark 1 " 30 "$client"
    sleep "$seconds"
    kill -0 "$server" 2>/dev/null || fail "$name server died" "$out" "${out%.out}.err"
    cpu1=$(cpu_ticks "$server")
    ccpu1=$(cpu_ticks "$client")
    t1=$(date +%s.%N)
    hwm=$(status_kib "$server" VmHWM)
    rss=$(status_kib "$server" VmRSS)
    anon=$(status_kib "$server" RssAnon)
    kill -USR2 "$client"
    wait_for "$cout" "^mark 2 " 30 "$client"
    kill "$client" "$server" 2>/dev/null || true
    wait "$client" "$server" 2>/dev/null || true
    pids=()

    local c0 c1 updated m0 m1
    c0=$(awk '/^mark 1 / {print $4}' "$cout")
    c1=$(awk '/^mark 2 / {print $4}' "$cout")
    updated=$(awk '/^mark 2 / {print $6}' "$cout")
    m0=$(awk '/^mark 1 / {print $8}' "$cout")
    m1=$(awk '/^mark 2 / {print $8}' "$cout")
    [ "$c1" -gt "$c0" ] || fail "$name: the client received no data changes in the window" "$cout"
    [ "$updated" -eq "$items" ] ||
        fail "$name: only $updated of $items items ever delivered a change" "$cout"
    # Our server must deliver every change, secured or not; node-opcua's losses are reported.
    if [[ $name == ours* ]] && [ "$m1" -ne "$m0" ]; then
        fail "$name: $((m1 - m0)) data changes never reached the client" "$cout"
    fi
    python3 -c "import sys; a=sys.argv; t=int(a[4]); print(a[1], \
(int(a[3])-int(a[2]))/t, float(a[6])-float(a[5]), a[7], a[8], int(a[10])-int(a[9]), a[11], \
(int(a[13])-int(a[12]))/t, int(a[15])-int(a[14]), a[16])" "$create_ms" "$cpu0" "$cpu1" "$ticks" \
        "$t0" "$t1" "$hwm" "$rss" "$c0" "$c1" "$updated" "$ccpu0" "$ccpu1" "$m0" "$m1" "$anon" \
        >"$work/$name.result"
}

report() {
    python3 -c "
import sys
name, items, (create_ms, cpu, wall, hwm, rss, changes, updated, client_cpu, missed, anon) = \
    sys.argv[1], int(sys.argv[2]), sys.argv[3].split()
wall = float(wall)
print('%s: create %d items: %.1f ms' % (name, items, float(create_ms)))
print('%s: server CPU %.2f s in %.1f s (%.2f%% of one core)' % (name, float(cpu), wall,
      100 * float(cpu) / wall))
print('%s: server peak memory %.1f MiB (VmHWM), %.1f MiB at the end (VmRSS)' % (name,
      int(hwm) / 1024, int(rss) / 1024))
print('%s: server memory not from files %.1f MiB at the end (RssAnon)' % (name, int(anon) / 1024))
print('%s: data changes received %d (%.0f/s, %d/s published), %d skipped; client CPU %.2f s' % (
      name, int(changes), int(changes) / wall, items, int(missed), float(client_cpu)))
print('%s: server CPU per data change received %.2f us' % (name, 1e6 * float(cpu) / int(changes)))
if int(changes) < 0.9 * items * wall:
    print('%s: note: %.0f%% of the published values never reached the client' % (name,
          100 - 100 * int(changes) / (items * wall)))" "$1" "$items" "$(cat "$work/$1.result")"
}

# The client's certificate, with the application URI the client names (servers compare them),
# trusted by our server; node-opcua's bench server accepts unknown certificates.
client_pki="$work/client"
mkdir -p "$client_pki" "$work/ours-pki/trusted/certs"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=opckvrn bench client" \
    -keyout "$client_pki/client_key.pem" -out "$client_pki/client_cert.pem" \
    -addext "subjectAltName=URI:urn:opckvrn:bench-client,DNS:localhost" \
    -addext "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment" \
    -addext "extendedKeyUsage=clientAuth,serverAuth" 2>/dev/null
openssl x509 -in "$client_pki/client_cert.pem" -outform DER \
    -out "$work/ours-pki/trusted/certs/bench-client.der"

echo "$items Int32 items changing once a second, one client monitoring all of them" \
    "(publishing $PUBLISHING_MS ms, sampling $SAMPLING_MS ms); window $seconds s per run"
measure ours "" "$build/bench/ua_bench_server" "$items"
report ours
measure node-opcua "" node "$node_dir/server.mjs" "$items" "$work/pki"
report node-opcua
measure ours-encrypted "$client_pki" "$build/bench/ua_bench_server" "$items" "$work/ours-pki"
report ours-encrypted
measure node-opcua-encrypted "$client_pki" node "$node_dir/server.mjs" "$items" "$work/pki"
report node-opcua-encrypted

python3 -c "
import sys
ours, theirs, ours_enc, theirs_enc = (a.split() for a in sys.argv[1:5])
print('create time ratio (ours / node-opcua): %.3f' % (float(ours[0]) / float(theirs[0])))
print('CPU per data change ratio (ours / node-opcua): %.3f' % (
      (float(ours[1]) / int(ours[5])) / (float(theirs[1]) / int(theirs[5]))))
print('memory ratio (at the end, ours / node-opcua): %.3f' % (int(ours[4]) / int(theirs[4])))
print('memory ratio (peak, ours / node-opcua): %.3f (goal <= 0.2)' % (int(ours[3]) / int(theirs[3])))
print('memory not from files (RssAnon at the end): ours %.1f MiB (goal <= 16), node-opcua %.1f MiB, ratio %.3f' % (
      int(ours[9]) / 1024, int(theirs[9]) / 1024, int(ours[9]) / int(theirs[9])))
print('client cpu ratio: %.3f' % (float(ours[7]) / float(theirs[7])))
print('encrypted client cpu ratio: %.3f' % (float(ours_enc[7]) / float(theirs_enc[7])))
print('encrypted ratio: %.3f' % (float(ours_enc[1]) / float(theirs_enc[1])))
print('ratio: %.3f' % (float(ours[1]) / float(theirs[1])))" \
    "$(cat "$work/ours.result")" "$(cat "$work/node-opcua.result")" \
    "$(cat "$work/ours-encrypted.result")" "$(cat "$work/node-opcua-encrypted.result")"
