#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the server and the device simulator, starts the
# simulator as the demo device on 127.0.0.1:8081 and runs the server with a demo project in
# build/demo (settings, event log and projects live there): with its window when a display is
# there, headless otherwise or with --headless. A second simulator on 127.0.0.1:8082 and an FTP
# server on 127.0.0.1:2121 (user and password "kwq") serving the simulator's catalogue stand for a
# device that can be added from the window ("Adding the demo device" in the README). Ctrl-C stops
# all.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target opckvrn kvrnsim

app=build/demo
mkdir -p "$app/Progetti" "$app/ftp"
if [ ! -f "$app/OPCTKVRN.ini" ]; then
    cp demo/Demo.cnf "$app/Progetti/Demo.cnf"
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n' "$(realpath "$app/Progetti/Demo.cnf")" \
        > "$app/OPCTKVRN.ini"
fi
# The device upload fetches VARS.INI from the demo FTP server's port.
if ! grep -q '^FtpPort=' "$app/OPCTKVRN.ini"; then
    printf '[DeviceUpload]\r\nFtpPort=2121\r\n' >> "$app/OPCTKVRN.ini"
fi
build/tools/kvrnsim/kvrnsim --write-catalogue "$app/ftp/VARS.INI"

pids=()
trap 'kill "${pids[@]}" 2>/dev/null' EXIT
# The demo device: the simulator with its built-in catalogue, on the address the project names.
build/tools/kvrnsim/kvrnsim --port 8081 &
pids+=($!)
# The device to add: a second simulator, and its catalogue over FTP.
build/tools/kvrnsim/kvrnsim --port 8082 >/dev/null &
pids+=($!)
/usr/bin/python3 tools/kvrnsim/ftp_server.py --root "$app/ftp" --port 2121 --user kwq \
    --password kwq &
pids+=($!)

echo "Starting the server in $app (Ctrl-C to stop)"
build/server/opckvrn "$@" --app-dir "$app"
