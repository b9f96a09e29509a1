#!/usr/bin/env bash
# Loads an 8000-tag project with the server's own code and parses the same file with Python's
# configparser, side by side; the last line is "ratio: R" (our load time / configparser's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target project_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_project.py "$work/project.cnf" 7998
echo "project: $(stat -c %s "$work/project.cnf") bytes, 7998 variables + 2 system tags"

OPCKVRN_BENCH_PROJECT="$work/project.cnf" "$build/bench/project_bench" \
    --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json \
    >/dev/null
ours=$(python3 -c "
import json,sys
runs={b['name'].split('/')[0]:b for b in json.load(open(sys.argv[1]))['benchmarks']}
print(runs['BM_ProjectLoad']['real_time'], runs['BM_ProjectSave']['real_time'])" "$work/ours.json")
load_ms=${ours% *}
save_ms=${ours#* }

python_ms=$(python3 -c "
import configparser,statistics,sys,time
times=[]
for _ in range(9):
    start=time.perf_counter()
    parser=configparser.ConfigParser(interpolation=None)
    parser.read(sys.argv[1], encoding='cp1252')
    times.append(time.perf_counter()-start)
print(statistics.median(times)*1000)" "$work/project.cnf")

printf 'our load (parse + 8000 tags created): %.2f ms\n' "$load_ms"
printf 'our save: %.2f ms\n' "$save_ms"
printf 'configparser parse only: %.2f ms\n' "$python_ms"
python3 -c "import sys; print('ratio: %.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" \
    "$load_ms" "$python_ms"
