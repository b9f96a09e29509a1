#!/bin/sh
# Runs one node-opcua test file; reports the test as skipped, with the reason, when node or the
# pinned node packages are missing (scripts/test.sh installs both).
dir=$(dirname "$0")
if ! command -v node >/dev/null 2>&1; then
    echo "interop test skipped: node is not installed (scripts/test.sh installs it)"
    exit 77
fi
if [ ! -d "$dir/node_modules" ]; then
    echo "interop test skipped: node packages missing, run 'npm ci' in tests/interop (scripts/test.sh does)"
    exit 77
fi
exec node --test --test-concurrency=1 "$@"
