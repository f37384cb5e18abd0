#!/usr/bin/env bash
# Mervane on real protocols: starts a private mosquitto broker on 127.0.0.1:18830 (its own
# configuration, log and persistence in a temporary folder; never the system's service),
# orvi-sim on the example plant (config/plant-example: its upstream half on that broker, its
# Modbus PLC on 127.0.0.1:15020 and 15021) and then the panel on the same plant. Everything it
# started is stopped, by process id, when it ends, also on Ctrl-C.
#
#   scripts/run-plant.sh [--no-panel] [--seconds N] [--snapshot FILE.png]
#
# --no-panel starts only the broker and orvi-sim (for orvi-gateway, or a panel started by hand),
# and runs until Ctrl-C or, with --seconds, for N seconds. --seconds and --snapshot go to the
# panel otherwise. Commands for orvi-sim (`status Alpha_Orvi_1 4`, `counts`, ...) can be written
# to the commands file that the start names.
set -euo pipefail
cd "$(dirname "$0")/.."

plant=config/plant-example/plant.json
broker_port=18830
panel=yes
seconds=
panel_arguments=()

fail() {
  echo "run-plant: $*" >&2
  exit 2
}

while (($# > 0)); do
  case "$1" in
    --no-panel) panel= ;;
    --seconds)
      (($# >= 2)) || fail "--seconds needs a number of seconds"
      [[ "$2" =~ ^[1-9][0-9]*$ ]] || fail "--seconds needs a whole number above 0, not \"$2\""
      seconds=$2
      panel_arguments+=(--seconds "$2")
      shift
      ;;
    --snapshot)
      (($# >= 2)) || fail "--snapshot needs a file name"
      panel_arguments+=(--snapshot "$2")
      shift
      ;;
    *) fail "unknown argument \"$1\" (--no-panel, --seconds N, --snapshot FILE.png)" ;;
  esac
  shift
done

# The loopback ports the plant uses: the broker's and every Modbus endpoint's.
modbus_ports=$(python3 -c '
import json, sys
plant = json.load(open(sys.argv[1]))
print(" ".join(sorted({str(e.get("port", 502)) for e in plant["plc"]["endpoints"].values()})))
' "$plant")
for port in "$broker_port" $modbus_ports; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "port $port on 127.0.0.1 is already taken (is another run-plant.sh, mosquitto or orvi-sim running?); stop what holds it and try again"
  fi
done

scripts/bootstrap.sh
cmake --preset release >/dev/null
targets=(orvi-sim)
[[ -n "$panel" ]] && targets+=(orvi-panel orvi-logview MervaneDefaultSettings)
cmake --build --preset release -j "$(nproc)" --target "${targets[@]}"

folder=$(mktemp -d /tmp/mervane-plant.XXXXXX)
broker_pid=
sim_pid=
sleep_pid=
stopped=

stop_all() {
  [[ -n "$stopped" ]] && return
  stopped=yes
  trap '' INT TERM
  if [[ -n "$sleep_pid" ]]; then
    kill -TERM "$sleep_pid" 2>/dev/null || true
  fi
  if [[ -n "$sim_pid" ]] && kill -TERM "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [[ -n "$broker_pid" ]] && kill -TERM "$broker_pid" 2>/dev/null; then
    wait "$broker_pid" 2>/dev/null || true
  fi
  local counts
  counts=$(tail -n 1 "$folder/orvi-sim.out" 2>/dev/null || true)
  echo "run-plant: orvi-sim's final counts: ${counts:-none (it did not run to its end)}"
  for argument in "${!panel_arguments[@]}"; do
    if [[ "${panel_arguments[$argument]}" == --snapshot ]]; then
      echo "run-plant: the panel's picture: ${panel_arguments[$((argument + 1))]}"
    fi
  done
  rm -rf "$folder"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

# The broker: loopback only, anonymous (the port is private), TCP no-delay (without it the first
# messages stall about 40 ms). As root it keeps running as root, so that it can write its folder.
{
  echo "listener $broker_port 127.0.0.1"
  echo "allow_anonymous true"
  echo "set_tcp_nodelay true"
  echo "persistence true"
  echo "persistence_location $folder/"
  echo "log_dest file $folder/mosquitto.log"
  if (($(id -u) == 0)); then echo "user root"; fi
} >"$folder/mosquitto.conf"
mosquitto -c "$folder/mosquitto.conf" >"$folder/mosquitto.out" 2>&1 &
broker_pid=$!

wait_for_port() {
  local port=$1 what=$2 pid=$3
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run-plant: $what ended before it listened on $port" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "run-plant: $what does not listen on $port after 5 s" >&2
  return 1
}
wait_for_port "$broker_port" mosquitto "$broker_pid" || {
  cat "$folder/mosquitto.out" "$folder/mosquitto.log" >&2 2>/dev/null
  exit 1
}

# orvi-sim reads its commands from a pipe that this script holds open, so that its input never ends.
mkfifo "$folder/commands"
exec 4<>"$folder/commands"
build/release/bin/orvi-sim --plant "$plant" --offer-seconds 3 --produce-seconds 3 \
  <&4 >"$folder/orvi-sim.out" 2> >(sed 's/^/  /' >&2) &
sim_pid=$!
for port in $modbus_ports; do
  wait_for_port "$port" orvi-sim "$sim_pid" || exit 1
done
echo "run-plant: broker on 127.0.0.1:$broker_port, orvi-sim on $plant"
echo "run-plant: commands for orvi-sim go to $folder/commands (echo counts > $folder/commands), its output to $folder/orvi-sim.out"

if [[ -n "$panel" ]]; then
  status=0
  build/release/bin/orvi-panel --plant "$plant" "${panel_arguments[@]}" || status=$?
  exit "$status"
fi
echo "run-plant: running without the panel until Ctrl-C${seconds:+ or for $seconds s}"
sleep "${seconds:-infinity}" &
sleep_pid=$!
wait "$sleep_pid" || true
