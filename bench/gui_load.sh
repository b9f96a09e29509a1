#!/usr/bin/env bash
# CPU of the windowed server (offscreen platform, variable list shown) next to the headless one
# in the same run, on 7998 tags of one simulated device whose values all change every 100 ms,
# with every read group at its fastest period (500 ms) and the largest packets (70 variables).
# The windowed run also reports how late its event loop serves a 10 ms probe timer (p99, max);
# the headless run keeps the same probe, whose wakeups cost CPU too, so the ratio compares the
# window alone.
# In each round both servers run at the same time (the machine's other load falls on both alike);
# the summary adds up each side's CPU over the rounds and takes the windowed rounds' median
# lateness. The last line is "ratio: R" (windowed CPU / headless CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
seconds=${SECONDS_PER_RUN:-20}
rounds=${ROUNDS:-3}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target kvrnsim opckvrn >/dev/null

. bench/common.sh

count=7998
python3 - "$work/VARS.INI" "$count" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="\r\n") as out:
    out.write(f"[Variables]\nVariables={count}\n")
    for i in range(count):
        out.write(f"Variable{i}=V{i}\nDataLength{i}=2\nDataType{i}=Signed\n")
PY
"$build/tools/kvrnsim/kvrnsim" --port 0 --catalogue "$work/VARS.INI" --tick-ms 100 \
    >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qs "listening on" "$work/sim.out" && break; sleep 0.1; done
address=$(sed -n 's/^kvrnsim listening on //p' "$work/sim.out" | head -1)
[ -n "$address" ] || { echo "kvrnsim did not start" >&2; exit 1; }

# One application folder per run: same project, same timing settings.
make_app() {
    local app=$1
    mkdir -p "$app/Progetti"
    python3 - "$app/Progetti/load.cnf" "$count" "$address" <<'PY'
import sys
path, count, address = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sections = {
    "Sezione1 Tag Create": lambda i: f"Nome{i}=Dev.V{i}",
    "Sezione1 Tag Tipo": lambda i: f"Tipo{i}=2",
    "Sezione1 DirittiAccesso": lambda i: f"DA{i}=1",
    "Dispositivo": lambda i: f"Dis{i}={address}",
    "NomeVar": lambda i: f"NV{i}=V{i}",
    "Gruppo": lambda i: f"GR{i}={1 + i % 3}",
    "NomeDispositivo": lambda i: f"ND{i}=Dev",
    "PPP": lambda i: f"PPP{i}=0",
}
with open(path, "w", newline="\r\n") as out:
    out.write(f"[Sezione1 NumeroTag]\nNumeroTag={count}\n")
    for name, line in sections.items():
        out.write(f"[{name}]\n" + "\n".join(line(i) for i in range(count)) + "\n")
PY
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n[timerOPC]\r\ntimergruppo1=500\r\ntimergruppo2=500\r\ntimergruppo3=500\r\nDimPacchetto=70\r\ntimeoutlettura=2000\r\n' \
        "$app/Progetti/load.cnf" >"$app/OPCTKVRN.ini"
}

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# start headless|windowed: starts that server on its own copy of the project and waits for the load.
start() {
    local name=$1
    rm -rf "$work/$name"
    make_app "$work/$name"
    if [ "$name" = headless ]; then
        OPCKVRN_LOOP_PROBE=1 "$build/server/opckvrn" --headless --app-dir "$work/$name" \
            --opcua-port 0 --opcua-bind 127.0.0.1 >"$work/$name.out" 2>"$work/$name.err" &
    else
        QT_QPA_PLATFORM=offscreen OPCKVRN_LOOP_PROBE=1 "$build/server/opckvrn" \
            --app-dir "$work/$name" --opcua-port 0 --opcua-bind 127.0.0.1 \
            >"$work/$name.out" 2>"$work/$name.err" &
    fi
    pids+=($!)
    eval "pid_$name=$!"
}
loaded() {
    for _ in $(seq 600); do grep -q " loaded" "$work/$1.out" && break; sleep 0.1; done
    grep -q " loaded, $((count + 2)) tags" "$work/$1.out" ||
        { echo "$1: project not loaded" >&2; cat "$work/$1.out" "$work/$1.err" >&2; exit 1; }
}
cpu_seconds() {
    python3 -c "import sys; print((int(sys.argv[2])-int(sys.argv[1]))/int(sys.argv[3]))" \
        "$1" "$2" "$ticks"
}

# Both servers run at once, each on its own copy of the project against the same simulator, so
# whatever else the machine does in a round falls on both alike.
for round in $(seq "$rounds"); do
    start headless
    start windowed
    loaded headless
    loaded windowed
    sleep 3 # the first reads and the first full repaint
    headless_before=$(cpu_ticks "$pid_headless")
    windowed_before=$(cpu_ticks "$pid_windowed")
    sleep "$seconds"
    headless_after=$(cpu_ticks "$pid_headless")
    windowed_after=$(cpu_ticks "$pid_windowed")
    kill -TERM "$pid_headless" "$pid_windowed"
    wait "$pid_headless" "$pid_windowed" || true
    cpu_seconds "$headless_before" "$headless_after" >>"$work/headless.cpu"
    cpu_seconds "$windowed_before" "$windowed_after" >>"$work/windowed.cpu"
    late=$(sed -n 's/^opckvrn: loop lateness p99 \([0-9.]*\) ms max \([0-9.]*\) ms.*/\1 \2/p' \
        "$work/windowed.out")
    echo "$late" >>"$work/late"
    echo "round $round: headless $(tail -1 "$work/headless.cpu") CPU s, windowed" \
        "$(tail -1 "$work/windowed.cpu") CPU s in $seconds s, windowed loop lateness" \
        "p99 ${late% *} ms max ${late#* } ms"
done
python3 - "$work/headless.cpu" "$work/windowed.cpu" "$work/late" "$seconds" "$rounds" <<'PY'
import statistics, sys
headless = sum(float(x) for x in open(sys.argv[1]))
windowed = sum(float(x) for x in open(sys.argv[2]))
late = [tuple(map(float, line.split())) for line in open(sys.argv[3]) if line.strip()]
seconds = float(sys.argv[4]) * int(sys.argv[5])
print("headless: %.2f CPU s in %g s = %.1f%% of one core (all rounds)"
      % (headless, seconds, 100 * headless / seconds))
print("windowed: %.2f CPU s in %g s = %.1f%% of one core (all rounds)"
      % (windowed, seconds, 100 * windowed / seconds))
print("windowed loop lateness (10 ms probe, median of the rounds): p99 %.2f ms, max %.2f ms"
      % (statistics.median(p for p, _ in late), statistics.median(m for _, m in late)))
print("ratio: %.3f" % (windowed / max(headless, 0.01)))
PY
