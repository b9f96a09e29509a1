#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for the build and the tests, builds, and runs every test:
# first a normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer together with the fuzz targets.
#   scripts/test.sh              everything
#   scripts/test.sh --quick      the normal build only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh
# Node packages of the interop tests, pinned by their lock files.
for lock in tests/*/package-lock.json; do
    [ -e "$lock" ] || continue
    dir=$(dirname "$lock")
    if [ ! -d "$dir/node_modules" ] || [ "$lock" -nt "$dir/node_modules" ]; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
done

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# A compiler cache, where the machine has one, makes repeated runs quick; paths are taken relative
# to the checkout so that other clones share it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "$quick" -eq 0 ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DOPCKVRN_SANITIZE=ON -DOPCKVRN_FUZZ=ON "${launcher[@]}"
    cmake --build build-asan -j"$jobs"
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi
