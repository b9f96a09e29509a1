#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the server and the device simulator, starts the
# simulator as the demo device on 127.0.0.1:8081 and runs the server with a demo project in
# build/demo (settings, event log and projects live there): with its window when a display is
# there, headless otherwise or with --headless. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target opckvrn kvrnsim

app=build/demo
mkdir -p "$app/Progetti"
if [ ! -f "$app/OPCTKVRN.ini" ]; then
    cp demo/Demo.cnf "$app/Progetti/Demo.cnf"
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n' "$(realpath "$app/Progetti/Demo.cnf")" \
        > "$app/OPCTKVRN.ini"
fi

# The demo device: the simulator with its built-in catalogue, on the address the project names.
build/tools/kvrnsim/kvrnsim --port 8081 &
simulator=$!
trap 'kill $simulator 2>/dev/null' EXIT

echo "Starting the server in $app (Ctrl-C to stop)"
build/server/opckvrn "$@" --app-dir "$app"
