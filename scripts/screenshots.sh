#!/usr/bin/env bash
# Pictures of every window of the server, in Italian and in English: the demo project polls the
# device simulator under a virtual X display, and the server opens each window in turn and saves
# it as a PNG into DIR (default build/screenshots). Then the status page, as headless Chromium
# shows it, with one more device that does not answer.
#     scripts/screenshots.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
build=${BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target opckvrn kvrnsim >/dev/null

work=$(mktemp -d)
simulator=
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    [ -n "$simulator" ] && kill "$simulator" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/kvrnsim/kvrnsim" --port 0 --tick-ms 300 >"$work/sim.out" 2>&1 &
simulator=$!
for _ in $(seq 100); do grep -qs "listening on" "$work/sim.out" && break; sleep 0.1; done
address=$(sed -n 's/^kvrnsim listening on //p' "$work/sim.out" | head -1)
[ -n "$address" ] || { echo "kvrnsim did not start" >&2; exit 1; }

app="$work/app"
mkdir -p "$app/Progetti"
sed "s/127\.0\.0\.1:8081/$address/" demo/Demo.cnf >"$app/Progetti/Demo.cnf"
printf '[Gestione Progetti]\r\nprogatt=%s\r\n[timerOPC]\r\ntimergruppo1=500\r\ntimergruppo2=500\r\ntimergruppo3=500\r\n' \
    "$app/Progetti/Demo.cnf" >"$app/OPCTKVRN.ini"
mkdir -p "$out"
# A real X server, so that the pictures show what a person sees (fonts, styles).
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/server/opckvrn" --app-dir "$app" --opcua-port 0 --opcua-bind 127.0.0.1 \
    --screenshots "$out" | grep '^screenshot '

# The status page: the demo device, and a well whose address nobody answers on (port 9).
sed -E 's/^Dis(1[5-9])=.*/Dis\1=127.0.0.1:9/; s/^ND(1[5-9])=.*/ND\1=Pozzo Nord/' \
    "$app/Progetti/Demo.cnf" >"$app/Progetti/Status.cnf"
printf '[Gestione Progetti]\r\nprogatt=%s\r\n' "$app/Progetti/Status.cnf" >"$app/OPCTKVRN.ini"
"$build/server/opckvrn" --headless --app-dir "$app" --opcua-port 0 --opcua-bind 127.0.0.1 \
    --http 127.0.0.1:0 >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -qs "status page on" "$work/server.out" && break; sleep 0.1; done
url=$(sed -n 's/^opckvrn: status page on //p' "$work/server.out" | head -1)
[ -n "$url" ] || { echo "the status page did not start" >&2; exit 1; }
# Until every device was read at least once.
python3 - "$url" <<'PY'
import sys, time, urllib.request
for _ in range(300):
    page = urllib.request.urlopen(sys.argv[1]).read().decode()
    if 'class="unknown"' not in page:
        break
    time.sleep(0.1)
PY
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/chromium" \
    --window-size=1280,800 --screenshot="$out/status_page.png" "$url" 2>/dev/null
echo "screenshot $out/status_page.png"
echo "pictures in $out"
