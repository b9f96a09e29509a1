#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/pkg/opckvrn_*.deb)
[ -f "${debs[0]}" ] || fail "no package made"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Control data: the dependencies come from the libraries the programs link.
info=$(dpkg-deb -I "$deb")
grep -q '^ Package: opckvrn$' <<<"$info" || fail "package name"
depends=$(grep '^ Depends:' <<<"$info") || fail "no Depends"
for dep in adduser libqt6core6 libqt6network6 libc6; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
for script in postinst prerm postrm; do
    grep -q " $script" <<<"$info" || fail "no $script"
done

# Contents.
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
for path in ./usr/bin/opckvrn ./usr/bin/kvrnsim ./usr/lib/systemd/system/opckvrn.service \
    ./usr/lib/systemd/system/opckvrn@.service ./usr/share/opckvrn/opckvrn-alerts.yml \
    ./usr/share/doc/opckvrn/README.md ./usr/share/opckvrn/OPCTKVRN.ini; do
    grep -qx "$path" <<<"$contents" || fail "$path not in the package"
done
if [ -d "$source/server/resources/help" ]; then
    while IFS= read -r page; do
        grep -qxF "./usr/share/doc/opckvrn/help/${page#./}" <<<"$contents" ||
            fail "help page $page not in the package"
    done < <(cd "$source/server/resources/help" && find . -type f)
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"
unit=$root/usr/lib/systemd/system/opckvrn.service
for line in 'Type=notify' 'WatchdogSec=30' 'User=opckvrn' 'ExecStart=/usr/bin/opckvrn --headless --app-dir /var/lib/opckvrn' \
    'ExecReload=/bin/kill -HUP $MAINPID' 'KillSignal=SIGTERM' 'Restart=on-failure' \
    'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ReadWritePaths=/var/lib/opckvrn' \
    'PrivateTmp=yes'; do
    grep -qxF "$line" "$unit" || fail "unit lacks $line"
done
# The instance unit: one project per application folder /var/lib/opckvrn/NAME.
instance_unit=$root/usr/lib/systemd/system/opckvrn@.service
for line in 'Type=notify' 'WatchdogSec=30' 'User=opckvrn' \
    'ExecStart=/usr/bin/opckvrn --headless --app-dir /var/lib/opckvrn/%i' \
    'ExecReload=/bin/kill -HUP $MAINPID' 'StateDirectory=opckvrn/%i' \
    'ReadWritePaths=/var/lib/opckvrn/%i' 'ProtectSystem=strict'; do
    grep -qxF "$line" "$instance_unit" || fail "instance unit lacks $line"
done
# The postinst makes the user and its folder.
postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./postinst)
grep -q 'adduser --system --group --home /var/lib/opckvrn' <<<"$postinst" || fail "postinst user"
grep -q 'install -d -m 0750 -o opckvrn -g opckvrn /var/lib/opckvrn$' <<<"$postinst" ||
    fail "postinst folder"
# A new installation's first settings give anonymous clients the reader's rights.
grep -q 'install -m 0640 -o opckvrn -g opckvrn /usr/share/opckvrn/OPCTKVRN.ini' <<<"$postinst" ||
    fail "postinst first settings"
grep -q '^AnonymousRole=readonly' "$root/usr/share/opckvrn/OPCTKVRN.ini" ||
    fail "first settings without AnonymousRole=readonly"

# systemd's own check, where systemd-analyze works at all on this machine.
if command -v systemd-analyze >/dev/null && printf '[Service]\nExecStart=/bin/true\n' \
    >"$tmp/probe.service" && systemd-analyze verify "$tmp/probe.service" >/dev/null 2>&1; then
    # The unit as installed, its program taken from the unpacked root (verify wants it to exist).
    mkdir -p "$tmp/unit"
    sed "s|/usr/bin/opckvrn|$root/usr/bin/opckvrn|" "$unit" >"$tmp/unit/opckvrn.service"
    sed "s|/usr/bin/opckvrn|$root/usr/bin/opckvrn|" "$instance_unit" >"$tmp/unit/opckvrn@.service"
    ln -s opckvrn@.service "$tmp/unit/opckvrn@north.service"
    systemd-analyze verify "$tmp/unit/opckvrn.service" "$tmp/unit/opckvrn@north.service" \
        >"$tmp/verify.log" 2>&1 ||
        { cat "$tmp/verify.log"; fail "systemd-analyze verify"; }
    [ ! -s "$tmp/verify.log" ] || { cat "$tmp/verify.log"; fail "systemd-analyze verify warns"; }
    echo "systemd-analyze verify: ok"
else
    echo "systemd-analyze verify: skipped (cannot run here)"
fi

# The unpacked programs run.
opckvrn=$root/usr/bin/opckvrn
version=$("$opckvrn" --version)
[[ $version =~ ^opckvrn\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says: $version"
echo "$version"

mkfifo "$tmp/sim.out" "$tmp/server.out"
"$root/usr/bin/kvrnsim" --port 0 >"$tmp/sim.out" &
pids+=($!)
exec 3<"$tmp/sim.out"
read -r -t 20 -u 3 line || fail "kvrnsim did not start"
[[ $line =~ ^kvrnsim\ listening\ on\ (.*)$ ]] || fail "kvrnsim says: $line"
device=${BASH_REMATCH[1]}

# Two projects side by side, each started as the instance unit starts it: its ExecStart with the
# instance name for %i, the unpacked root for /usr/bin and a temporary /var/lib. Each instance's
# OPC UA endpoint and status address come from its own settings.
exec_start=$(sed -n 's/^ExecStart=//p' "$instance_unit")
declare -A endpoint metrics
for instance in north south; do
    app=$tmp/var/lib/opckvrn/$instance
    mkdir -p "$app/Progetti"
    project=$app/Progetti/p.cnf
    printf '[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\nNome0=Dev.CNT1\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n[Sezione1 DirittiAccesso]\r\nDA0=0\r\n[Dispositivo]\r\nDis0=%s\r\n[NomeVar]\r\nNV0=CNT1\r\n[Gruppo]\r\nGR0=1\r\n[NomeDispositivo]\r\nND0=Dev\r\n[PPP]\r\nPPP0=0\r\n' \
        "$device" >"$project"
    printf '[Gestione Progetti]\r\nprogatt=%s\r\n[OPC UA]\r\nPort=0\r\nBindAddress=127.0.0.1\r\n[Status]\r\nAddress=127.0.0.1:0\r\n' \
        "$project" >"$app/OPCTKVRN.ini"
    "$opckvrn" --check-project "$project" >/dev/null || fail "--check-project refuses the project"

    command=${exec_start//%i/$instance}
    command=${command//\/var\/lib\//$tmp\/var\/lib\/}
    command=${command//\/usr\/bin\//$root\/usr\/bin\/}
    mkfifo "$tmp/$instance.out"
    # shellcheck disable=SC2086 # the unit's command line, split as systemd splits it
    $command >"$tmp/$instance.out" &
    pids+=($!)
    exec {out}<"$tmp/$instance.out"
    loaded=""
    while read -r -t 20 -u "$out" line; do
        echo "$instance: ${line#opckvrn: }"
        [[ $line =~ OPC\ UA\ endpoint\ (.*)$ ]] && endpoint[$instance]=${BASH_REMATCH[1]}
        [[ $line =~ metrics\ on\ (.*)$ ]] && metrics[$instance]=${BASH_REMATCH[1]}
        if [[ $line =~ ^opckvrn:\ project\ .*\ loaded ]]; then
            loaded=yes
            break
        fi
    done
    [ -n "$loaded" ] || fail "instance $instance did not load its project"
    [ -n "${endpoint[$instance]:-}" ] || fail "instance $instance has no OPC UA endpoint"
    [ -n "${metrics[$instance]:-}" ] || fail "instance $instance serves no status address"
done
[ "${endpoint[north]}" != "${endpoint[south]}" ] || fail "both instances on ${endpoint[north]}"
[ "${metrics[north]}" != "${metrics[south]}" ] || fail "both instances on ${metrics[north]}"

for pid in "${pids[@]:1}"; do
    kill -TERM "$pid"
    wait "$pid" || fail "an instance did not end cleanly on SIGTERM"
done
echo "PASS"
