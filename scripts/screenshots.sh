#!/usr/bin/env bash
# Pictures of every window of the server, in Italian and in English: the demo project polls the
# device simulator under a virtual X display, and the server opens each window in turn and saves
# it as a PNG into DIR (default build/screenshots).
#     scripts/screenshots.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
build=${BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target opckvrn kvrnsim >/dev/null

work=$(mktemp -d)
simulator=
cleanup() {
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
echo "pictures in $out"
