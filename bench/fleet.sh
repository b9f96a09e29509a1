#!/usr/bin/env bash
# What dead devices cost the healthy ones: the real server with 100 simulated devices of 80
# variables each (8000 tags, read group 1 at 1000 ms, read time-out 1000 ms), all devices
# healthy, then 10 of them silent (connections accepted, never answered). Two settings:
# ParallelDevices=1 without demotion (one device at a time) and ParallelDevices=8 with
# DemoteAfter=3. Prints per setting and situation the healthy devices' reads per second and the
# server's CPU; the last line is "ratio: R", healthy reads per second with 10 silent devices over
# those with none, for the parallel setting (goal 0.9 or more).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
warmup=${WARMUP_SECONDS:-8}
seconds=${SECONDS_PER_RUN:-20}
packet=${PACKET_SIZE:-20}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target kvrnsim opckvrn >/dev/null

. bench/common.sh

# One simulator: 100 healthy devices and 10 silent ones, 80 variables each.
python3 - "$work/VARS.INI" <<'EOF'
import sys
with open(sys.argv[1], "w", newline="\r\n") as out:
    out.write("[Variables]\nVariables=80\n")
    for i in range(80):
        out.write(f"Variable{i}=V{i}\nDataLength{i}=2\nDataType{i}=Signed\n")
EOF
"$build/tools/kvrnsim/kvrnsim" --port 0 --static --devices 110 --silent-devices 10 \
    --catalogue "$work/VARS.INI" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ "$(grep -c "listening on" "$work/sim.out")" -ge 110 ] && break; sleep 0.1; done
grep -v silent "$work/sim.out" | sed -n 's/^kvrnsim listening on //p' | head -100 >"$work/healthy"
sed -n 's/^kvrnsim listening on \(.*\) silent$/\1/p' "$work/sim.out" >"$work/silent"
[ "$(wc -l <"$work/healthy")" -eq 100 ] && [ "$(wc -l <"$work/silent")" -eq 10 ] ||
    { echo "kvrnsim did not start its devices" >&2; exit 1; }

# project NAME HEALTHY-FILE [SILENT-FILE]: 100 devices, 80 variables each, all in read group 1;
# the silent ones, if any, spread among the others (every tenth device).
project() {
    python3 - "$work/$1.cnf" "${@:2}" <<'EOF'
import sys
healthy = [a.strip() for a in open(sys.argv[2]) if a.strip()]
silent = [a.strip() for a in open(sys.argv[3]) if a.strip()] if len(sys.argv) > 3 else []
addresses = []
for d in range(100):
    addresses.append(silent.pop(0) if d % 10 == 9 and silent else healthy.pop(0))
rows = {s: [] for s in ("Sezione1 Tag Create", "Sezione1 Tag Tipo", "Sezione1 DirittiAccesso",
                        "Dispositivo", "NomeVar", "Gruppo", "NomeDispositivo", "PPP")}
n = 0
for d, address in enumerate(addresses):
    for v in range(80):
        rows["Sezione1 Tag Create"].append(f"Nome{n}=Dev{d}.V{v}")
        rows["Sezione1 Tag Tipo"].append(f"Tipo{n}=2")
        rows["Sezione1 DirittiAccesso"].append(f"DA{n}=0")
        rows["Dispositivo"].append(f"Dis{n}={address}")
        rows["NomeVar"].append(f"NV{n}=V{v}")
        rows["Gruppo"].append(f"GR{n}=1")
        rows["NomeDispositivo"].append(f"ND{n}=Dev{d}")
        rows["PPP"].append(f"PPP{n}=0")
        n += 1
with open(sys.argv[1], "w", encoding="cp1252", newline="\r\n") as out:
    out.write(f"[Sezione1 NumeroTag]\nNumeroTag={n}\n")
    for name, lines in rows.items():
        out.write(f"[{name}]\n" + "\n".join(lines) + "\n")
EOF
}
project healthy "$work/healthy"
head -90 "$work/healthy" >"$work/healthy90"
project silent "$work/healthy90" "$work/silent"

# healthy_answers URL: "ANSWERS DEVICES", usable answers of the devices that are not silent,
# summed, and how many such devices there are.
healthy_answers() {
    curl -s "$1" | python3 -c '
import re, sys
silent = set(a.strip() for a in open(sys.argv[1]))
total = 0
devices = 0
for line in sys.stdin:
    m = re.match(r"opckvrn_device_answers_total\{device=\"[^\"]*\",address=\"([^\"]*)\"\} (\S+)", line)
    if m and m.group(1) not in silent:
        total += float(m.group(2))
        devices += 1
print(int(total), devices)' "$work/silent"
}

ticks=$(getconf CLK_TCK)
# run SETTING-NAME PROJECT PARALLEL DEMOTE-AFTER: writes "READS/S-PER-DEVICE CPU-SECONDS READS"
# of the window to $work/result.
run() {
    local app="$work/app-$1-$2"
    mkdir -p "$app/Progetti"
    cp "$work/$2.cnf" "$app/Progetti/p.cnf"
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n[timerOPC]\r\nDimPacchetto=%s\r\ntimergruppo1=1000\r\ntimergruppo2=1000\r\ntimergruppo3=1000\r\ntimeoutlettura=1000\r\n[Polling]\r\nParallelDevices=%s\r\nDemoteAfter=%s\r\nDemoteForMs=10000\r\n' \
        "$app/Progetti/p.cnf" "$packet" "$3" "$4" >"$app/OPCTKVRN.ini"
    "$build/server/opckvrn" --headless --app-dir "$app" --opcua-port 0 --metrics 127.0.0.1:0 \
        >"$app/server.out" 2>&1 &
    local server=$!
    pids+=($server)
    for _ in $(seq 600); do grep -q "loaded" "$app/server.out" && break; sleep 0.1; done
    grep -q "loaded" "$app/server.out" || { echo "server did not load the project" >&2; exit 1; }
    local url
    url=$(sed -n 's/^opckvrn: metrics on //p' "$app/server.out")
    sleep "$warmup" # start-up, and the silent devices' first failures and demotions
    local a0 c0 a1 c1 devices
    read -r a0 devices < <(healthy_answers "$url")
    c0=$(awk '{print $14 + $15}' "/proc/$server/stat")
    sleep "$seconds"
    read -r a1 devices < <(healthy_answers "$url")
    c1=$(awk '{print $14 + $15}' "/proc/$server/stat")
    kill "$server"
    wait "$server" 2>/dev/null || true
    python3 -c "import sys; a=int(sys.argv[2])-int(sys.argv[1]); c=(int(sys.argv[4])-int(sys.argv[3]))/int(sys.argv[5]); \
print('%.3f %.3f %d' % (a/float(sys.argv[6])/int(sys.argv[7]), c, a))" "$a0" "$a1" "$c0" "$c1" "$ticks" "$seconds" "$devices" \
        >"$work/result"
}

declare -A rate cpu reads
for setting in sequential parallel; do
    if [ "$setting" = sequential ]; then parallel=1; demote=0; else parallel=8; demote=3; fi
    for situation in healthy silent; do
        run "$setting" "$situation" "$parallel" "$demote"
        read -r r c n <"$work/result"
        rate[$setting-$situation]=$r
        cpu[$setting-$situation]=$c
        reads[$setting-$situation]=$n
        per=$(python3 -c "import sys; n=int(sys.argv[2]); print('%.1f' % (1e6*float(sys.argv[1])/n) if n else 'n/a')" "$c" "$n")
        label=$([ "$situation" = healthy ] && echo "all 100 healthy" || echo "10 of 100 silent")
        echo "$setting (ParallelDevices=$parallel DemoteAfter=$demote), $label:" \
            "healthy devices $r reads/s each, server CPU $c s in ${seconds} s ($per us per read)"
    done
done
python3 -c "import sys; print('sequential ratio (silent/healthy): %.3f' % (float(sys.argv[2]) / float(sys.argv[1])))" \
    "${rate[sequential-healthy]}" "${rate[sequential-silent]}"
python3 -c "import sys; s=float(sys.argv[1])/int(sys.argv[2]); p=float(sys.argv[3])/int(sys.argv[4]); \
print('CPU per read, parallel/sequential (all healthy): %.3f' % (p / s))" \
    "${cpu[sequential-healthy]}" "${reads[sequential-healthy]}" "${cpu[parallel-healthy]}" "${reads[parallel-healthy]}"
python3 -c "import sys; print('ratio: %.3f' % (float(sys.argv[2]) / float(sys.argv[1])))" \
    "${rate[parallel-healthy]}" "${rate[parallel-silent]}"
