#!/usr/bin/env bash
# alert_rules_test.sh SOURCE_DIR: the packaged Prometheus alert rules are valid, fire on made-up
# series as they should, and name only metrics the server exports.
set -euo pipefail
source=$1
rules=$source/packaging/opckvrn-alerts.yml

command -v promtool >/dev/null || {
    echo "SKIP: promtool is missing (Debian package prometheus; scripts/install-deps.sh installs it)"
    exit 77
}
promtool check rules "$rules"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$rules" "$tmp/opckvrn-alerts.yml"
cp "$source/tests/package/alert_rules_test.yml" "$tmp/"
(cd "$tmp" && promtool test rules alert_rules_test.yml)

# Every metric of ours the rules read is one the metrics endpoint writes.
names=$(grep -o 'opckvrn_[a-z_]*' "$rules" | sort -u)
[ -n "$names" ] || { echo "FAIL: no opckvrn metric in the rules" >&2; exit 1; }
for name in $names; do
    grep -q "\"$name\"" "$source/server/app/Metrics.cpp" ||
        { echo "FAIL: $name is not exported by server/app/Metrics.cpp" >&2; exit 1; }
done
echo "PASS"
