#!/usr/bin/env bash
# The whole program's value path, device to client: opckvrn headless with 8000 tags (7998 simple
# variables of kvrnsim and the two system tags), every group at its fastest (500 ms), packets of
# 70 variables, the simulator answering a new value at every read (--step-per-read), and one
# node-opcua client monitoring every variable in one subscription. Three runs of the server, each
# with the same project on a fresh simulator:
#   idle     no client, the simulator never answers: the engine only waits out its time-outs.
#   polling  no client, the simulator's values never change: every value is read, converted and
#            published, and no data change follows.
#   busy     the client monitoring every item, every read value new.
# Idle is what the headless server spends doing nothing useful; it is subtracted from the other
# two. Printed: the server's CPU per data change the client received and per device value read
# (kvrnsim counts the values it answered), each less the idle CPU over the same time. The last
# line is "us per data change: X" (compare with bench/opcua_vs_nodeopcua.sh's "ours" figure,
# the stack alone).
#   MEASURE_SECONDS (30)  SETTLE_SECONDS (5)  IDLE_SECONDS (20)  TAGS (7998)
#   TYPES (2,3,4,11,13: I2, I4, R4, Bool, ISAfloat in turn)  PUBLISHING_MS (500)
#   SAMPLING_MS (= PUBLISHING_MS)  BUILD_DIR (build-bench)  PERF_DATA (unset: with a file name,
#   perf records the server over the busy window into it; the figures then include perf's share)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
seconds=${MEASURE_SECONDS:-30}
settle=${SETTLE_SECONDS:-5}
idle_seconds=${IDLE_SECONDS:-20}
tags=${TAGS:-7998}
types=${TYPES:-2,3,4,11,13}
export PUBLISHING_MS=${PUBLISHING_MS:-500}
export SAMPLING_MS=${SAMPLING_MS:-$PUBLISHING_MS}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target opckvrn kvrnsim >/dev/null

. bench/common.sh
node_packages

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# values_read SIM OUT: the simulator's count of values answered so far.
values_read() {
    local before
    before=$(grep -c '^values read ' "$2" || true)
    kill -USR2 "$1"
    for _ in $(seq 100); do
        [ "$(grep -c '^values read ' "$2" || true)" -gt "$before" ] && break
        sleep 0.1
    done
    grep '^values read ' "$2" | tail -1 | awk '{print $3}'
}

# start NAME SIMULATOR_OPTIONS...: a simulator and the server on a project for it; leaves
# $sim, $server and $endpoint set.
start() {
    local name=$1
    shift
    local dir="$work/$name"
    mkdir -p "$dir/app/Progetti"
    # 0.0.0.0: the project's 40 devices are the loopback addresses 127.0.0.1 to 127.0.0.40.
    "$build/tools/kvrnsim/kvrnsim" --listen 0.0.0.0 --port 0 --catalogue "$work/VARS.INI" "$@" \
        >"$dir/sim.out" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for "$dir/sim.out" "listening on" 30 "$sim"
    local port
    port=$(sed -n 's/^kvrnsim listening on .*:\([0-9]*\)$/\1/p' "$dir/sim.out")
    python3 bench/make_project.py "$dir/app/Progetti/bench.cnf" "$tags" "$port" --types "$types" \
        --names item
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n[timerOPC]\r\ntimergruppo1=500\r\ntimergruppo2=500\r\ntimergruppo3=500\r\nDimPacchetto=70\r\n' \
        "$dir/app/Progetti/bench.cnf" >"$dir/app/OPCTKVRN.ini"
    "$build/server/opckvrn" --headless --app-dir "$dir/app" --opcua-port 0 \
        --opcua-bind 127.0.0.1 >"$dir/server.out" 2>&1 &
    server=$!
    pids+=("$server")
    wait_for "$dir/server.out" "loaded, " 120 "$server"
    endpoint=$(sed -n 's/^opckvrn: OPC UA endpoint //p' "$dir/server.out")
}

stop() {
    kill "$@" 2>/dev/null || true
    wait "$@" 2>/dev/null || true
    pids=()
}

# A run without a client; leaves "cpu_s wall_s values" over the window in $work/NAME.result.
quiet_run() {
    local name=$1 window=$2
    shift 2
    start "$name" "$@"
    sleep "$settle"
    local cpu0 t0 v0 cpu1 t1 v1
    v0=$(values_read "$sim" "$work/$name/sim.out")
    cpu0=$(cpu_ticks "$server")
    t0=$(date +%s.%N)
    sleep "$window"
    cpu1=$(cpu_ticks "$server")
    t1=$(date +%s.%N)
    v1=$(values_read "$sim" "$work/$name/sim.out")
    kill -0 "$server" 2>/dev/null || fail "$name: the server died" "$work/$name/server.out"
    stop "$server" "$sim"
    python3 -c "import sys; a=sys.argv; print((int(a[2])-int(a[1]))/int(a[3]), \
float(a[5])-float(a[4]), int(a[7])-int(a[6]))" "$cpu0" "$cpu1" "$ticks" "$t0" "$t1" "$v0" "$v1" \
        >"$work/$name.result"
}

python3 bench/make_project.py "$work/unused.cnf" "$tags" --types "$types" --names item \
    --catalogue "$work/VARS.INI"

echo "$tags simple variables ($types) on kvrnsim, groups at 500 ms, packets of 70; client" \
    "publishing $PUBLISHING_MS ms, sampling $SAMPLING_MS ms"
quiet_run idle "$idle_seconds" --no-answer
read -r idle_cpu idle_wall _ <"$work/idle.result"
idle_rate=$(python3 -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$idle_cpu" "$idle_wall")
python3 -c "import sys; print('idle: %.2f CPU s in %.1f s = %.2f%% of one core' % (
    float(sys.argv[1]), float(sys.argv[2]), 100 * float(sys.argv[1]) / float(sys.argv[2])))" \
    "$idle_cpu" "$idle_wall"

quiet_run polling "$seconds" --static
read -r poll_cpu poll_wall poll_values <"$work/polling.result"
python3 -c "import sys; cpu, wall, values, idle = float(sys.argv[1]), float(sys.argv[2]), \
int(sys.argv[3]), float(sys.argv[4]); net = cpu - idle * wall; \
print('polling: %.2f CPU s in %.1f s, %d values read (%.0f/s); less idle %.2f us per value read' % (
    cpu, wall, values, values / wall, 1e6 * net / max(values, 1)))" \
    "$poll_cpu" "$poll_wall" "$poll_values" "$idle_rate"

start busy --step-per-read
cout="$work/busy/client.out"
FIRST_GOOD=1 node "$node_dir/client.mjs" "$endpoint" "ns=2;s=Var" "$tags" >"$cout" 2>"$work/busy/client.err" &
client=$!
pids+=("$client")
wait_for "$cout" "^ready$" 180 "$client"
sleep "$settle"
v0=$(values_read "$sim" "$work/busy/sim.out")
cpu0=$(cpu_ticks "$server")
t0=$(date +%s.%N)
kill -USR2 "$client"
wait_for "$cout" "^mark 1 " 30 "$client"
if [ -n "${PERF_DATA:-}" ]; then
    perf record -F 999 -g -p "$server" -o "$PERF_DATA" -- sleep "$seconds" 2>/dev/null
else
    sleep "$seconds"
fi
cpu1=$(cpu_ticks "$server")
t1=$(date +%s.%N)
kill -USR2 "$client"
wait_for "$cout" "^mark 2 " 30 "$client"
v1=$(values_read "$sim" "$work/busy/sim.out")
kill -0 "$server" 2>/dev/null || fail "busy: the server died" "$work/busy/server.out"
kill -0 "$client" 2>/dev/null || fail "busy: the client died" "$work/busy/client.err"
stop "$client" "$server" "$sim"
c0=$(awk '/^mark 1 / {print $4}' "$cout")
c1=$(awk '/^mark 2 / {print $4}' "$cout")
updated=$(awk '/^mark 2 / {print $6}' "$cout")
[ "$c1" -gt "$c0" ] || fail "busy: the client received no data changes in the window" "$cout"
[ "$updated" -eq "$tags" ] || fail "busy: only $updated of $tags items ever delivered a change" "$cout"
python3 -c "
import sys
cpu = (int(sys.argv[2]) - int(sys.argv[1])) / int(sys.argv[3])
wall = float(sys.argv[5]) - float(sys.argv[4])
values = int(sys.argv[7]) - int(sys.argv[6])
changes = int(sys.argv[9]) - int(sys.argv[8])
net = cpu - float(sys.argv[10]) * wall
print('busy: %.2f CPU s in %.1f s (%.2f%% of one core), %d values read (%.0f/s), %d data changes received (%.0f/s)' % (
      cpu, wall, 100 * cpu / wall, values, values / wall, changes, changes / wall))
print('less idle: %.2f CPU s' % net)
print('us per device value read: %.2f' % (1e6 * net / values))
print('us per data change: %.2f' % (1e6 * net / changes))" \
    "$cpu0" "$cpu1" "$ticks" "$t0" "$t1" "$v0" "$v1" "$c0" "$c1" "$idle_rate"
