#!/usr/bin/env bash
# Imports a device catalogue of 8000 entries into an empty project (catalogue read, tags created,
# project saved and loaded again) with the server's own code, and parses the same catalogue with
# Python's configparser, side by side; the last line is "ratio: R" (ours / configparser's).
# Both sides are timed in CPU time of the process, which a busy machine disturbs less than the
# wall clock (both run on one thread). The items go to the in-memory toolkit, so the figure is
# the import itself; the same import with the items in the OPC UA address space is shown too.
# An empty project already holds the two system tags, so 7998 entries fit and two are reported
# as beyond the capacity.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target catalogue_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/VARS.INI" 8000 <<'PY'
import sys
types = [("Unsigned", 2), ("Signed", 2), ("BCD", 2), ("Long", 4), ("Float", 4), ("ISaFLOAT", 4),
         ("ISaGRAF", 4), ("Bit", 2), ("ArrayInt", 20), ("ArrayLong", 40), ("ArrayFloat", 40)]
count = int(sys.argv[2])
lines = ["[Variables]", "Variables=%d" % count]
for i in range(count):
    name, length = types[i % len(types)]
    lines += ["Variable%d=VAR%05d" % (i, i), "DataLength%d=%d" % (i, length), "DataType%d=%s" % (i, name)]
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
PY
echo "catalogue: $(stat -c %s "$work/VARS.INI") bytes, 8000 entries"

# Both sides run in alternating rounds, so a change in the machine's load falls on both alike,
# each round on one processor for both (processors of a virtual machine differ in speed); each
# side's best round counts (ours: mean CPU time per import; configparser: median of 9).
rounds=${ROUNDS:-5}
processors=$(nproc)
ours_rounds=()
python_rounds=()
for ((round = 1; round <= rounds; round++)); do
    filter=BM_CatalogueImport
    if ((round == 1)); then
        filter=.
    fi
    pin=(taskset -c $((round % processors)))
    QT_LOGGING_RULES="opckvrn.*=false" OPCKVRN_BENCH_CATALOGUE="$work/VARS.INI" \
        "${pin[@]}" "$build/bench/catalogue_bench" --benchmark_filter="$filter" \
        --benchmark_format=json --benchmark_out="$work/ours$round.json" \
        --benchmark_out_format=json >/dev/null
    ours_rounds+=("$(python3 -c "
import json,sys
runs={b['name'].split('/')[0]:b for b in json.load(open(sys.argv[1]))['benchmarks']}
print(runs['BM_CatalogueImport']['cpu_time'])" "$work/ours$round.json")")
    python_rounds+=("$("${pin[@]}" python3 -c "
import configparser,statistics,sys,time
times=[]
for _ in range(9):
    start=time.process_time()
    parser=configparser.ConfigParser(interpolation=None)
    parser.optionxform=str
    parser.read(sys.argv[1], encoding='cp1252')
    times.append(time.process_time()-start)
print(statistics.median(times)*1000)" "$work/VARS.INI")")
done
read -r tags_ms parse_ms ua_ms tags <<<"$(python3 -c "
import json,sys
runs={b['name'].split('/')[0]:b for b in json.load(open(sys.argv[1]))['benchmarks']}
print(runs['BM_CatalogueTags']['cpu_time'], runs['BM_CatalogueParse']['cpu_time'],
      runs['BM_CatalogueImportOpcUa']['cpu_time'], int(runs['BM_CatalogueImport']['tags']))" \
    "$work/ours1.json")"
import_ms=$(printf '%s\n' "${ours_rounds[@]}" | sort -g | head -1)
python_ms=$(printf '%s\n' "${python_rounds[@]}" | sort -g | head -1)

printf 'rounds (ours / configparser, ms):'
for ((i = 0; i < rounds; i++)); do
    printf ' %.2f/%.2f' "${ours_rounds[i]}" "${python_rounds[i]}"
done
printf '\n'
printf 'our import (read + %s tags created + save + reload), best round: %.2f ms\n' "$tags" \
    "$import_ms"
printf 'of which catalogue read and tags created: %.2f ms\n' "$tags_ms"
printf 'of which catalogue read alone: %.2f ms\n' "$parse_ms"
printf 'the same import with the items in the OPC UA address space: %.2f ms\n' "$ua_ms"
printf 'configparser parse only, best round: %.2f ms\n' "$python_ms"
python3 -c "import sys; print('ratio: %.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" \
    "$import_ms" "$python_ms"
