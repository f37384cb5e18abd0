#!/usr/bin/env bash
# The gateway's cost at N machines on the real protocols: a private mosquitto (its own
# configuration in a temporary folder, a free loopback port, set_tcp_nodelay true since Paho has
# no switch for it), orvi-sim with N machines on N/10 Modbus endpoints (each its own free
# loopback port: libmodbus keeps one connection per host and port), its upstream offering each
# machine a block every 5 s and each PLC offering one every 5 s, and orvi-gateway on the same
# plant for 60 s. Prints the gateway's CPU (% of one core over its whole run, start included),
# its peak resident memory, its open descriptors near the end, the pass interval p50/p99/max of
# its --stats line, the blocks moved each way, and orvi-sim's lost, repeated and torn blocks.
#
#   bench/gateway-scale.sh N [BUILD_BIN]     (default build/release/bin)
#
# Environment: SECONDS_RUN (default 60).
set -euo pipefail

n=${1:?usage: bench/gateway-scale.sh N [BUILD_BIN]}
bin=${2:-build/release/bin}
run_seconds=${SECONDS_RUN:-60}
for program in orvi-gateway orvi-sim; do
    [ -x "$bin/$program" ] || { echo "gateway-scale: no program $bin/$program" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "gateway-scale: needs /usr/bin/time (Debian package time)" >&2; exit 2; }
[ -x /usr/sbin/mosquitto ] || { echo "gateway-scale: needs /usr/sbin/mosquitto" >&2; exit 2; }

work=$(mktemp -d)
pids=()
stop_all() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT INT TERM

endpoints=$(( (n + 9) / 10 ))
# Free loopback ports for the broker and every endpoint, held together while they are chosen.
read -r -a ports <<<"$(/usr/bin/python3 - "$((endpoints + 1))" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
)"
broker_port=${ports[0]}

# The plant: machine k (from 0) on endpoint ep<k/10>, 470 registers apart within it.
/usr/bin/python3 - "$n" "$work" "$broker_port" "${ports[@]:1}" <<'PY'
import json, sys
n, work, broker = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ports = sys.argv[4:]
machines, tags = [], ["name,endpoint,address,count,type"]
for k in range(n):
    number, designation, endpoint = k + 1, "M%04d" % (k + 1), "ep%d" % (k // 10)
    machines.append({"number": number, "currentMachine": number, "designation": designation,
                     "title": {"1033": "Machine %d" % number}})
    base = (k % 10) * 470
    for piece, offset, count in (("zustand", 0, 1), ("datazs", 10, 220), ("datazsauf", 230, 1),
                                 ("datavs", 240, 220), ("datavsauf", 460, 1)):
        tags.append("Ch1.%s_T_orvi<.m%s_orvi_%s%d>,%s,%d,%d,int16"
                    % (designation, designation, piece, number, endpoint, base + offset, count))
plant = {"language": 1033, "machines": machines,
         "server": {"kind": "mqtt", "broker": "tcp://127.0.0.1:" + broker,
                    "clientId": "gateway-scale"},
         "plc": {"kind": "modbus", "tags": "tags.csv",
                 "endpoints": {"ep%d" % e: {"host": "127.0.0.1", "port": int(port)}
                               for e, port in enumerate(ports)}}}
json.dump(plant, open(work + "/plant.json", "w"), indent=1)
open(work + "/tags.csv", "w").write("\n".join(tags) + "\n")
PY

cat >"$work/mosquitto.conf" <<CONF
listener $broker_port 127.0.0.1
allow_anonymous true
persistence false
set_tcp_nodelay true
max_queued_messages 100000
log_dest file $work/mosquitto.log
user root
CONF
/usr/sbin/mosquitto -c "$work/mosquitto.conf" &
pids+=($!)
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break
    sleep 0.1
done

mkfifo "$work/sim-commands"
"$bin/orvi-sim" --plant "$work/plant.json" --offer-seconds 5 --produce-seconds 5 \
    <"$work/sim-commands" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
pids+=($sim)
exec 4>"$work/sim-commands"
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/${ports[$endpoints]}") 2>/dev/null && break
    sleep 0.1
done

# The gateway starts once orvi-sim's upstream has published the last machine's first block.
last=$(printf 'M%04d_Orvi_%d' "$n" "$n")
mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t "mervane/$last/Data_ToPlc" -C 1 -W 30 >/dev/null

/usr/bin/time -f "%e %U %S %M" -o "$work/time" \
    "$bin/orvi-gateway" --plant "$work/plant.json" --state-dir "$work/state" --quiet \
    --seconds "$run_seconds" --stats "$work/stats.jsonl" 2>"$work/gateway.err" &
timer=$!
pids+=($timer)
sleep $((run_seconds - 8))
gateway=$(pgrep -P "$timer" -x orvi-gateway)
descriptors=$(ls "/proc/$gateway/fd" | wc -l)
status=0
wait "$timer" || status=$?
echo counts >&4
sleep 1
counts=$(tail -n 1 "$work/sim.out")

/usr/bin/python3 - "$n" "$endpoints" "$status" "$descriptors" "$work/time" "$work/stats.jsonl" \
    "$counts" <<'PY'
import json, sys
n, endpoints, status, descriptors = sys.argv[1:5]
elapsed, user, system, rss = open(sys.argv[5]).read().split()[-4:]
lines = [json.loads(line) for line in open(sys.argv[6])]
full = max(lines, key=lambda line: line["passes"])
counts = json.loads(sys.argv[7])
to_plc, from_plc = counts["toPlc"], counts["fromPlc"]
blocks_to = sum(line["blocks"]["toPlc"] for line in lines)
blocks_from = sum(line["blocks"]["fromPlc"] for line in lines)
print("| N | endpoints | CPU % of one core | peak RSS MB | open fds | pass p50/p99/max s "
      "| blocks to PLC / from PLC (gateway) | sim taken / received | lost | repeated | torn "
      "| exit |")
print("| %s | %s | %.1f | %.1f | %s | %.3f / %.3f / %.3f | %d / %d | %d / %d | %d / %d | %d / %d "
      "| %d / %d | %s |" % (
          n, endpoints, 100 * (float(user) + float(system)) / float(elapsed), int(rss) / 1024,
          descriptors, full["passInterval"]["p50"], full["passInterval"]["p99"],
          full["passInterval"]["max"], blocks_to, blocks_from, to_plc["taken"],
          from_plc["received"], to_plc["lost"], from_plc["lost"], to_plc["duplicate"],
          from_plc["duplicate"], to_plc["torn"], from_plc["torn"], status))
PY
