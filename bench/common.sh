# Sourced by the benchmark scripts: a scratch folder $work and the processes started into $pids,
# both gone when the script exits however it ends.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The node-opcua packages of bench/nodeopcua, pinned by its lock file (the tests never need them).
node_dir=bench/nodeopcua
node_packages() {
    if [ ! -f "$node_dir/node_modules/.package-lock.json" ] ||
        [ "$node_dir/package-lock.json" -nt "$node_dir/node_modules/.package-lock.json" ]; then
        (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
}

# fail MESSAGE FILE...: says why, shows the end of each file, and ends the script.
fail() {
    echo "$1" >&2
    shift
    for file in "$@"; do
        echo "--- $file" >&2
        tail -20 "$file" >&2
    done
    exit 1
}
# wait_for FILE PATTERN SECONDS PID: until FILE has a line matching PATTERN, while PID lives.
wait_for() {
    for _ in $(seq $(($3 * 10))); do
        grep -qs "$2" "$1" && return 0
        kill -0 "$4" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "$2" "$1" || fail "no \"$2\" within $3 s" "$1" "${1%.out}.err"
}
