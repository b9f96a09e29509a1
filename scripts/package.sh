#!/usr/bin/env bash
# Builds the Debian package of the program in a build folder (default: build), without building
# the tests: prints the path of the .deb.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target opckvrn kvrnsim
cd "$build"
cpack -G DEB >/dev/null
ls -1 "$PWD"/opckvrn_*.deb
