#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them:
#  - each package holds the files it ships, nothing outside /etc/mervane and
#    /usr/{bin,include,lib,share}, and nothing but programs in /usr/bin;
#  - lintian finds no error in any of them;
#  - the gateway's package depends on no Qt, mesa or llvm package;
#  - the install steps of docs/orvi-gateway.md ("Installing the service"), in a temporary root:
#    the packages unpacked with dpkg-deb -x plus what their maintainer scripts do (the unit
#    enabled), then the unit's ExecStart line (its absolute paths inside the root, the library
#    found through LD_LIBRARY_PATH, the state folder systemd would give) on the shipped plant,
#    and, after the page's step that puts a plant file and tag table in /etc/mervane, on a plant
#    of a private broker and orvi-sim (from the unpacked mervane-tools) on free loopback ports,
#    until every station is at state 3; SIGTERM then ends it with status 0 and state 0 on every
#    PLC.
#   scripts/check-package.sh [BUILD_DIR]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(scripts/package.sh "$@")
work="$(mktemp -d)"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}
package_file() {
  for package in "${packages[@]}"; do
    if [[ "$(dpkg-deb --field "$package" Package)" == "$1" ]]; then
      echo "$package"
      return
    fi
  done
  fail "no package $1 among: ${packages[*]}"
}
version="$(dpkg-deb --field "$(package_file mervane0)" Version)"

# What each package must hold.
libdir=/usr/lib/x86_64-linux-gnu
declare -A ships=(
  [mervane0]="$libdir/Mervane.so.0.1.0 $libdir/Mervane.so.0 $libdir/Mervane.ini
    /etc/mervane/Mervane.ini /usr/share/mervane/texts.tsv /usr/share/doc/mervane0/copyright /usr/share/doc/mervane0/changelog.gz"
  [mervane-dev]="$libdir/Mervane.so /usr/include/mervane/Orvi.h /usr/include/mervane/control/Orvi.h
    /usr/include/mervane/qt/OrviWidget.h $libdir/libMervaneQt.a
    $libdir/cmake/Mervane/MervaneConfig.cmake $libdir/cmake/Mervane/MervaneTargets.cmake
    $libdir/pkgconfig/mervane.pc /usr/share/doc/mervane-dev/copyright"
  [mervane-gateway]="/usr/bin/orvi-gateway /usr/lib/systemd/system/orvi-gateway.service
    /etc/mervane/plant.json /etc/mervane/tags.csv /etc/mervane/texts.tsv
    /usr/share/man/man1/orvi-gateway.1.gz /usr/share/doc/mervane-gateway/orvi-gateway.md
    /usr/share/doc/mervane-gateway/copyright /usr/share/doc/mervane-gateway/changelog.gz"
  [mervane-panel]="/usr/bin/orvi-panel /usr/bin/orvi-logview
    $libdir/qt6/plugins/designer/libOrviDesignerPlugin.so /usr/share/mervane/panel.json
    /usr/share/man/man1/orvi-panel.1.gz
    /usr/share/man/man1/orvi-logview.1.gz /usr/share/doc/mervane-panel/copyright"
  [mervane-tools]="/usr/bin/orvi-plc /usr/bin/orvi-sim /usr/bin/orvi-script
    /usr/share/mervane/plant-example/plant.json /usr/share/mervane/plant-example/tags.csv
    /usr/share/man/man1/orvi-plc.1.gz /usr/share/man/man1/orvi-sim.1.gz
    /usr/share/man/man1/orvi-script.1.gz /usr/share/doc/mervane-tools/copyright"
)
missing=0
for name in "${!ships[@]}"; do
  package="$(package_file "$name")"
  dpkg-deb --contents "$package" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/$name.contents"
  for file in ${ships[$name]}; do
    if ! grep -qxF "$file" "$work/$name.contents"; then
      echo "check-package: $name lacks $file" >&2
      missing=1
    fi
  done
  if grep -v -E '^/((etc(/mervane(/[^/]+)?)?|usr(/(bin|include|lib|share)(/.*)?)?)/?)?$' \
      "$work/$name.contents"; then
    echo "check-package: $name holds files outside /etc/mervane and /usr/{bin,include,lib,share}" >&2
    missing=1
  fi
  echo "check-package: $name $version, $(grep -vc '/$' "$work/$name.contents") files," \
    "depends on: $(dpkg-deb --field "$package" Depends)"
done
[ "$missing" = 0 ] || exit 1

lintian_status=0
lintian --fail-on error --tag-display-limit 0 "${packages[@]}" >"$work/lintian" 2>&1 ||
  lintian_status=$?
grep -v 'root privileges' "$work/lintian" || true
[ "$lintian_status" = 0 ] || fail "lintian found errors"
if dpkg-deb --field "$(package_file mervane-gateway)" Depends | tr ',' '\n' | awk '{ print $1 }' |
    grep -E '^(libqt|qt|libgl|libegl|mesa|libllvm|llvm)'; then
  fail "the gateway depends on a package of a screen"
fi

# The install steps, in a temporary root.
root="$work/root"
for name in mervane0 mervane-gateway; do
  dpkg-deb -x "$(package_file "$name")" "$root"
done
for program in "$root"/usr/bin/*; do
  [[ "$(head -c 4 "$program")" == $'\x7fELF' ]] || fail "$program is no program"
done
# What the maintainer scripts do to the file system: the gateway's postinst enables the unit
# (deb-systemd-helper), the library's trigger runs ldconfig, which changes nothing here.
unit=/usr/lib/systemd/system/orvi-gateway.service
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -s "$unit" "$root/etc/systemd/system/multi-user.target.wants/orvi-gateway.service"
while read -r conffile; do
  [ -f "$root$conffile" ] || fail "the conffile $conffile is not in the package"
done < <(dpkg-deb --ctrl-tarfile "$(package_file mervane-gateway)" | tar -xO ./conffiles)
tools="$work/tools"
dpkg-deb -x "$(package_file mervane-tools)" "$tools"

# The unit's ExecStart, its absolute paths inside the root.
command=()
for word in $(sed -n 's/^ExecStart=//p' "$root$unit"); do
  if [[ "$word" == /* ]]; then word="$root$word"; fi
  command+=("$word")
done
[ ${#command[@]} -gt 0 ] || fail "the unit has no ExecStart"
echo "check-package: the unit's ExecStart in the root: ${command[*]}"
mkdir -p "$work/state"
start_service() {
  LD_LIBRARY_PATH="$root$libdir" STATE_DIRECTORY="$work/state" "${command[@]}" \
    >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  pids+=("$service_pid")
}
# Stops the service as systemd does, with SIGTERM, and waits for it within the unit's
# TimeoutStopSec; fails unless it ends with status 0.
stop_service() {
  local limit
  limit="$(sed -n 's/^TimeoutStopSec=//p' "$root$unit")"
  kill -TERM "$service_pid"
  for _ in $(seq $((limit * 10))); do
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  local status=0
  wait "$service_pid" || status=$?
  [ "$status" = 0 ] || { cat "$work/service.err" >&2; fail "the service ended with $status"; }
}

# The shipped plant: the built-in simulation, which touches no server and no PLC.
start_service
sleep 3
kill -0 "$service_pid" 2>/dev/null ||
  { cat "$work/service.err" >&2; fail "the service ended on the shipped plant"; }
stop_service
echo "check-package: the service ran the shipped plant and stopped: $(tail -n 1 "$work/service.err")"

# The administrator's plant: the example plant of mervane-tools on free loopback ports.
read -r broker_port line1_port line2_port < <(/usr/bin/python3 -c '
import socket
sockets = [socket.socket() for _ in range(3)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')
mkdir -p "$work/mine"
/usr/bin/python3 - "$tools/usr/share/mervane/plant-example/plant.json" "$work/mine/plant.json" \
  "$broker_port" "$line1_port" "$line2_port" <<'EOF'
import json, sys
source, target, broker, line1, line2 = sys.argv[1:]
plant = json.load(open(source))
plant["server"]["broker"] = f"tcp://127.0.0.1:{broker}"
plant["server"]["clientId"] = "gateway-package-check"
plant["plc"]["endpoints"]["line1"]["port"] = int(line1)
plant["plc"]["endpoints"]["line2"]["port"] = int(line2)
json.dump(plant, open(target, "w"), indent=2)
EOF
cp "$tools/usr/share/mervane/plant-example/tags.csv" "$work/mine/tags.csv"
# The page's step, as it stands there.
step='sudo install -m 0644 plant.json tags.csv /etc/mervane/'
grep -qF "$step" docs/orvi-gateway.md || fail "docs/orvi-gateway.md no longer says: $step"
(cd "$work/mine" && install -m 0644 plant.json tags.csv "$root/etc/mervane/")

{
  echo "listener $broker_port 127.0.0.1"
  echo "allow_anonymous true"
  echo "persistence false"
  echo "log_dest file $work/mosquitto.log"
  if (($(id -u) == 0)); then echo "user root"; fi
} >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.out" 2>&1 &
pids+=($!)
# orvi-sim reads commands from a pipe held open here, so that its input never ends.
mkfifo "$work/sim-commands"
exec 4<>"$work/sim-commands"
LD_LIBRARY_PATH="$tools$libdir:$root$libdir" "$tools/usr/bin/orvi-sim" \
  --plant "$work/mine/plant.json" <&4 >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for port in "$broker_port" "$line1_port" "$line2_port"; do
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
done

plc_state() {
  LD_LIBRARY_PATH="$tools$libdir:$root$libdir" "$tools/usr/bin/orvi-plc" \
    --plant "$work/mine/plant.json" read "Ch1.$1_T_orvi<.m$1_orvi_zustand$2>" 2>/dev/null || true
}
# Waits up to 30 s until every station's PLC holds the state `state`.
wait_for_states() {
  local state=$1
  for _ in $(seq 60); do
    local all=1
    for station in Alpha:1 Beta:2 Gamma:3; do
      [[ "$(plc_state "${station%:*}" "${station#*:}")" == "i16:$state" ]] || all=0
    done
    [ "$all" = 1 ] && return 0
    sleep 0.5
  done
  cat "$work/service.err" "$work/sim.err" >&2
  fail "not every station reached state $state: Alpha $(plc_state Alpha 1)," \
    "Beta $(plc_state Beta 2), Gamma $(plc_state Gamma 3)"
}
start_service
wait_for_states 3
echo "check-package: every station of the installed service is at state 3"
stop_service
wait_for_states 0
echo "check-package: SIGTERM wrote state 0 to every PLC: $(tail -n 1 "$work/service.err")"
