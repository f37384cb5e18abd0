#!/usr/bin/env bash
# The gateway's cost on a plant of MACHINES machines on ENDPOINTS Modbus endpoints, side by side
# with the protocol floor (bench/protocol-floor.cpp: the same plant file, the same requests and
# publishes, no control logic) in one run: a private mosquitto (its own configuration in a
# temporary folder, a free loopback port, set_tcp_nodelay true since Paho has no switch for it)
# and one orvi-sim (the machines spread evenly over the endpoints, each endpoint on a free
# loopback port of its own, its upstream offering each machine a block every 5 s and each PLC
# offering one every 5 s) serve the gateway and the floor in turn, ROUNDS times, each for
# SECONDS_RUN seconds.
#
# For each program and round it prints: CPU as % of one core at steady state (user + system from
# /proc between WARMUP seconds after its start and 3 s before its end), peak and current resident
# memory, threads and open descriptors (3 s before the end), the pass interval p50/p99/max (the
# gateway's fullest --stats line; the floor's own figures), the blocks orvi-sim saw taken by its
# PLCs and received upstream during the run, its lost/torn/repeated blocks during the run (to PLC
# / from PLC), the machines whose Panel showed state 3 (the gateway), orvi-sim's own CPU over the
# same span (a peer at a full core would hold the programs back) and the load average of the
# machine; then the ratio gateway / floor of CPU and memory per round.
#
#   bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]     (default build/release/bin)
#   e.g. bench/gateway-scale.sh 1000 100;  bench/gateway-scale.sh 10000 2000
#
# Environment: SECONDS_RUN (default 60), WARMUP (default 20), ROUNDS (default 1), PROGRAMS (the
# programs of a round in their order, default "gateway floor").
set -euo pipefail

machines=${1:?usage: bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]}
endpoints=${2:?usage: bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]}
bin=${3:-build/release/bin}
run_seconds=${SECONDS_RUN:-60}
warmup=${WARMUP:-20}
rounds=${ROUNDS:-1}
programs=${PROGRAMS:-gateway floor}
for program in $programs; do
    case $program in
        gateway | floor) ;;
        *) echo "gateway-scale: PROGRAMS names gateway and floor, not $program" >&2; exit 2 ;;
    esac
done
for program in orvi-gateway orvi-sim protocol-floor; do
    [ -x "$bin/$program" ] || { echo "gateway-scale: no program $bin/$program" >&2; exit 2; }
done
[ -x /usr/sbin/mosquitto ] || { echo "gateway-scale: needs /usr/sbin/mosquitto" >&2; exit 2; }
if ! [ "$machines" -ge 1 ] 2>/dev/null || ! [ "$endpoints" -ge 1 ] 2>/dev/null ||
    [ "$endpoints" -gt "$machines" ]; then
    echo "gateway-scale: needs 1 <= ENDPOINTS <= MACHINES" >&2
    exit 2
fi
if [ "$run_seconds" -lt $((warmup + 10)) ]; then
    echo "gateway-scale: SECONDS_RUN must be at least WARMUP + 10" >&2
    exit 2
fi
# Every endpoint takes a connection of the gateway or the floor and one listening socket in
# orvi-sim; the programs raise their own limits, the shell's children start from this one.
ulimit -n "$(ulimit -Hn)"
if [ $((2 * endpoints + 64)) -gt "$(ulimit -n)" ]; then
    echo "gateway-scale: $endpoints endpoints need more descriptors than the limit $(ulimit -n)" >&2
    exit 2
fi

work=$(mktemp -d)
pids=()
# The program being measured, while it runs.
program_pid=
stop_all() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT INT TERM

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

# The plant: machine k (from 0) on endpoint ep<k * ENDPOINTS / MACHINES>, 470 registers apart
# within it.
/usr/bin/python3 - "$machines" "$work" "$broker_port" "${ports[@]:1}" <<'PY'
import json, sys
n, work, broker = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ports = sys.argv[4:]
machines, tags = [], ["name,endpoint,address,count,type"]
first_of = {}
for k in range(n):
    number, designation = k + 1, "M%05d" % (k + 1)
    e = k * len(ports) // n
    first_of.setdefault(e, k)
    machines.append({"number": number, "currentMachine": number, "designation": designation,
                     "title": {"1033": "Machine %d" % number}})
    base = (k - first_of[e]) * 470
    for piece, offset, count in (("zustand", 0, 1), ("datazs", 10, 220), ("datazsauf", 230, 1),
                                 ("datavs", 240, 220), ("datavsauf", 460, 1)):
        tags.append("Ch1.%s_T_orvi<.m%s_orvi_%s%d>,ep%d,%d,%d,int16"
                    % (designation, designation, piece, number, e, base + offset, count))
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
for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/${ports[$endpoints]}") 2>/dev/null && break
    sleep 0.1
done

# The programs start once orvi-sim's upstream has published the last machine's first block.
last=$(printf 'M%05d_Orvi_%d' "$machines" "$machines")
if ! mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t "mervane/$last/Data_ToPlc" -C 1 -W 120 \
    >/dev/null; then
    echo "gateway-scale: orvi-sim's upstream has not offered $last a block within 120 s" >&2
    tail -n 5 "$work/sim.err" >&2
    exit 1
fi

# orvi-sim's counts so far, as one JSON line (it prints one line for each `counts`).
sim_counts() {
    local before
    before=$(wc -l <"$work/sim.out")
    echo counts >&4
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/sim.out")" -gt "$before" ] && break
        sleep 0.05
    done
    tail -n 1 "$work/sim.out"
}

# user + system clock ticks of a process.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

ticks_per_second=$(getconf CLK_TCK)
results="$work/results.jsonl"

# Runs one program for SECONDS_RUN seconds and appends its figures to the results.
measure() {
    local name=$1 round=$2
    shift 2
    local before after pid start_ticks end_ticks start_time end_time status=0 panels=-1
    local sim_start_ticks sim_end_ticks
    before=$(sim_counts)
    "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    program_pid=$pid
    sleep "$warmup"
    start_ticks=$(cpu_ticks "$pid")
    sim_start_ticks=$(cpu_ticks "$sim")
    start_time=$(date +%s.%N)
    sleep $((run_seconds - warmup - 3))
    end_ticks=$(cpu_ticks "$pid")
    sim_end_ticks=$(cpu_ticks "$sim")
    end_time=$(date +%s.%N)
    local status_file="/proc/$pid/status"
    local hwm rss threads fds load
    hwm=$(awk '/^VmHWM/ { print $2 }' "$status_file")
    rss=$(awk '/^VmRSS/ { print $2 }' "$status_file")
    threads=$(awk '/^Threads/ { print $2 }' "$status_file")
    fds=$(ls "/proc/$pid/fd" | wc -l)
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [ "$name" = gateway ]; then
        # The gateway's Panel of every station, retained: how many show state 3.
        panels=$(timeout 20 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t 'mervane/+/Panel' \
            -C "$machines" -W 15 2>/dev/null |
            grep -cE '"client":"gateway-scale".*"state":3' || true)
    fi
    wait "$pid" || status=$?
    program_pid=
    if [ "$status" != 0 ]; then
        echo "gateway-scale: $name ended with status $status:" >&2
        tail -n 5 "$work/$name.err" >&2
    fi
    after=$(sim_counts)
    /usr/bin/python3 - "$name" "$round" "$status" "$before" "$after" "$start_ticks" \
        "$end_ticks" "$start_time" "$end_time" "$ticks_per_second" "$hwm" "$rss" "$threads" \
        "$fds" "$load" "$panels" "$work" "$sim_start_ticks" "$sim_end_ticks" >>"$results" <<'PY'
import json, sys
(name, round_, status, before, after, t0, t1, s0, s1, hz, hwm, rss, threads, fds, load, panels,
 work, sim0, sim1) = sys.argv[1:]
before, after = json.loads(before), json.loads(after)
delta = {d: {k: after[d][k] - before[d][k] for k in after[d]} for d in after}
figures = None
if name == "gateway":
    # A gateway that ended with a failure may still have written its minutes.
    try:
        lines = [json.loads(l) for l in open(work + "/stats.jsonl")]
    except (OSError, ValueError):
        lines = []
    full = max(lines, key=lambda l: l["passes"]) if lines else {"passInterval": {}}
    interval = full["passInterval"]
else:
    out = open(work + "/floor.out").read().strip().splitlines()
    figures = json.loads(out[-1]) if out else {}
    interval = figures.get("passInterval", {})
print(json.dumps({
    "program": name, "round": int(round_), "exit": int(status),
    "cpu": 100 * (int(t1) - int(t0)) / int(hz) / (float(s1) - float(s0)),
    "simCpu": 100 * (int(sim1) - int(sim0)) / int(hz) / (float(s1) - float(s0)),
    "hwmMB": int(hwm) / 1024, "rssMB": int(rss) / 1024, "threads": int(threads),
    "fds": int(fds), "load": float(load), "panels3": int(panels),
    "p50": interval.get("p50"), "p99": interval.get("p99"), "max": interval.get("max"),
    "taken": delta["toPlc"]["taken"], "received": delta["fromPlc"]["received"],
    "lost": [delta["toPlc"]["lost"], delta["fromPlc"]["lost"]],
    "torn": [delta["toPlc"]["torn"], delta["fromPlc"]["torn"]],
    "repeated": [delta["toPlc"]["duplicate"], delta["fromPlc"]["duplicate"]],
    "floor": figures}))
PY
}

for round in $(seq "$rounds"); do
    for program in $programs; do
        case $program in
            gateway)
                rm -rf "$work/state" "$work/stats.jsonl"
                measure gateway "$round" "$bin/orvi-gateway" --plant "$work/plant.json" \
                    --state-dir "$work/state" --quiet --seconds "$run_seconds" \
                    --stats "$work/stats.jsonl"
                ;;
            floor)
                measure floor "$round" "$bin/protocol-floor" --plant "$work/plant.json" \
                    --seconds "$run_seconds"
                ;;
        esac
    done
done

/usr/bin/python3 - "$machines" "$endpoints" "$results" <<'PY'
import json, sys
machines, endpoints, results = sys.argv[1], sys.argv[2], sys.argv[3]
rows = [json.loads(l) for l in open(results)]
def s(v, f="%.3f"):
    return "-" if v is None else f % v
def pair(v):
    return "%d / %d" % tuple(v)
print("plant: %s machines, %s endpoints" % (machines, endpoints))
print("| round | program | CPU % of one core (steady) | RSS peak / now MB | threads | fds "
      "| pass p50 / p99 / max s | sim taken / received | lost | torn | repeated "
      "| Panel state 3 | orvi-sim CPU % | load | exit |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print("| %d | %s | %.1f | %.1f / %.1f | %d | %d | %s / %s / %s | %d / %d | %s | %s | %s | %s "
          "| %.1f | %.1f | %d |" % (
              r["round"], r["program"], r["cpu"], r["hwmMB"], r["rssMB"], r["threads"], r["fds"],
              s(r["p50"]), s(r["p99"]), s(r["max"]), r["taken"], r["received"], pair(r["lost"]),
              pair(r["torn"]), pair(r["repeated"]),
              "-" if r["panels3"] < 0 else "%d / %s" % (r["panels3"], machines), r["simCpu"],
              r["load"],
              r["exit"]))
for r in rows:
    f = r["floor"]
    if f:
        rate = lambda v: v / f["machines"] / f["seconds"]
        print("round %d: the floor made per machine and second %.2f Modbus requests, %.2f "
              "publishes and took %.2f messages; errors %d, time-outs %d, foreign replies %d, "
              "ticks skipped %d" % (
                  r["round"], rate(f["modbus"]["requests"]), rate(f["mqtt"]["published"]),
                  rate(f["mqtt"]["received"]), f["modbus"]["errors"], f["modbus"]["timeouts"],
                  f["modbus"]["foreign"], f["skipped"]))
for round_ in sorted({r["round"] for r in rows}):
    g = [r for r in rows if r["round"] == round_ and r["program"] == "gateway"]
    f = [r for r in rows if r["round"] == round_ and r["program"] == "floor"]
    if g and f and f[0]["cpu"] > 0:
        print("round %d: gateway / floor: CPU %.2fx, peak RSS %.1fx" % (
            round_, g[0]["cpu"] / f[0]["cpu"], g[0]["hwmMB"] / f[0]["hwmMB"]))
PY
