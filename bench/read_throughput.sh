#!/usr/bin/env bash
# Read throughput of the communication engine against kvrnsim on loopback, next to wrk on the
# same readVariable URL in the same run, the engine again with the device status items and the
# metrics endpoint on (its metrics and its status page each fetched once a second), and the CPU an
# idle server spends with 8000 tags whose devices never answer. Prints "ratio engine/wrk: R"; the
# last line is "ratio: R" (engine requests/s with status items, metrics and status page / without
# them; the goal is 0.95 or more).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench-engine}
seconds=${SECONDS_PER_RUN:-5}
rounds=${ROUNDS:-3}
idle_seconds=${IDLE_SECONDS:-20}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target read_throughput kvrnsim opckvrn >/dev/null

. bench/common.sh

# (a) requests per second, one device.
"$build/tools/kvrnsim/kvrnsim" --port 0 --static >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/sim.out" && break; sleep 0.1; done
address=$(sed -n 's/^kvrnsim listening on //p' "$work/sim.out" | head -1)
[ -n "$address" ] || { echo "kvrnsim did not start" >&2; exit 1; }

# Alternating rounds share the machine's load fairly; the best round of each side is compared.
ours=0
theirs=0
observed=0
best() { python3 -c "import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))" "$1" "$2"; }
for round in $(seq "$rounds"); do
    "$build/bench/read_throughput" "$address" "$seconds" >"$work/engine.out"
    target=$(sed -n 's/^target: //p' "$work/engine.out")
    rate=$(sed -n 's/^requests\/s: //p' "$work/engine.out")
    "$build/bench/read_throughput" --observed "$address" "$seconds" >"$work/observed.out"
    observed_rate=$(sed -n 's/^requests\/s: //p' "$work/observed.out")
    scrapes=$(sed -n 's/^metrics scrapes: //p' "$work/observed.out")
    pages=$(sed -n 's/^status page scrapes: //p' "$work/observed.out")
    wrk -t1 -c1 -d"${seconds}s" "http://$address$target" >"$work/wrk.out"
    wrk_rate=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
    echo "round $round: engine $rate requests/s, with status items, metrics and status page" \
        "$observed_rate requests/s ($scrapes metrics and $pages page scrapes)," \
        "wrk -t1 -c1 $wrk_rate requests/s"
    ours=$(best "$ours" "$rate")
    observed=$(best "$observed" "$observed_rate")
    theirs=$(best "$theirs" "$wrk_rate")
done
echo "url: http://$address$target"
echo "engine (best of $rounds): $ours requests/s"
echo "engine with status items, metrics and status page (best of $rounds): $observed requests/s"
echo "wrk -t1 -c1 (best of $rounds): $theirs requests/s"

# (b) idle CPU: the real server, 8000 tags on devices at a closed loopback port.
port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
mkdir -p "$work/app/Progetti"
python3 bench/make_project.py "$work/app/Progetti/idle.cnf" 7998 "$port"
printf '[Gestione Progetti]\r\nprogatt=%s\r\n' "$work/app/Progetti/idle.cnf" >"$work/app/OPCTKVRN.ini"
"$build/server/opckvrn" --headless --app-dir "$work/app" --opcua-port 0 >"$work/server.out" 2>&1 &
server=$!
pids+=($server)
for _ in $(seq 300); do grep -q "loaded" "$work/server.out" && break; sleep 0.1; done
grep "loaded" "$work/server.out" || { echo "server did not load the project" >&2; exit 1; }
sleep 2 # let start-up settle before sampling
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$server/stat"; }
before=$(cpu)
sleep "$idle_seconds"
after=$(cpu)
python3 -c "import sys; t=(int(sys.argv[2])-int(sys.argv[1]))/int(sys.argv[3]); \
print('idle server: %.2f CPU s in %s s = %.2f%% of one core' % (t, sys.argv[4], 100*t/float(sys.argv[4])))" \
    "$before" "$after" "$ticks" "$idle_seconds"
python3 -c "import sys; print('ratio engine/wrk: %.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$ours" "$theirs"
python3 -c "import sys; print('ratio: %.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$observed" "$ours"
