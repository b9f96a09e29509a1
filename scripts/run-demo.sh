#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the server and runs it headless with a demo project
# in build/demo (settings, event log and projects live there). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target opckvrn

app=build/demo
mkdir -p "$app/Progetti"
if [ ! -f "$app/OPCTKVRN.ini" ]; then
    cp demo/Demo.cnf "$app/Progetti/Demo.cnf"
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n' "$(realpath "$app/Progetti/Demo.cnf")" \
        > "$app/OPCTKVRN.ini"
fi

echo "Starting the server headless in $app (Ctrl-C to stop)"
exec build/server/opckvrn --headless --app-dir "$app"
