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
