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
# With GATEWAYS=G the plant is split over G gateways on the one broker: G plant files of
# MACHINES machines on ENDPOINTS endpoints each (machine numbers and endpoint ports of their own,
# clientId gateway-scale-<g>), each with an orvi-sim of its own (the upstream half of orvi-sim
# watches the online topic of the one client id of its plant file, and its counts are then one
# set per gateway). The G gateways run at the same time, then the G floors.
#
# For each program (each of the G) and round it prints: CPU as % of one core at steady state
# (user + system from /proc between WARMUP seconds after its start and 3 s before its end), peak
# and current resident memory, threads and open descriptors (3 s before the end), the pass
# interval p50/p99/max (the gateway's fullest --stats line; the floor's own figures), the blocks
# its orvi-sim saw taken by its PLCs and received upstream during the run, its lost/torn/repeated
# blocks during the run (to PLC / from PLC), the machines whose Panel showed state 3 (the
# gateway), its orvi-sim's own CPU over the same span (a peer at a full core would hold the
# programs back) and the load average of the machine; then, per round and program, the broker's
# CPU over the same span, its peak memory and the MQTT packets a second it took and sent, the
# PUBLISH messages it sent and dropped (its $SYS counters), and the ratio gateway / floor of CPU
# and memory.
#
#   bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]     (default build/release/bin)
#   e.g. bench/gateway-scale.sh 1000 100;  bench/gateway-scale.sh 10000 2000
#        GATEWAYS=3 bench/gateway-scale.sh 1000 100   (3 gateways x 1000 machines, one broker)
#
# Environment: SECONDS_RUN (default 60), WARMUP (default 20), ROUNDS (default 1), PROGRAMS (the
# programs of a round in their order, default "gateway floor"), GATEWAYS (default 1), KEEP_WORK
# (when set, the temporary folder with the programs' output is kept and its name printed),
# GATEWAY_OPTIONS (more options for each gateway, e.g. "--threads 4").
set -euo pipefail

machines=${1:?usage: bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]}
endpoints=${2:?usage: bench/gateway-scale.sh MACHINES ENDPOINTS [BUILD_BIN]}
bin=${3:-build/release/bin}
run_seconds=${SECONDS_RUN:-60}
warmup=${WARMUP:-20}
rounds=${ROUNDS:-1}
programs=${PROGRAMS:-gateway floor}
gateways=${GATEWAYS:-1}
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
if ! [ "$gateways" -ge 1 ] 2>/dev/null || [ "$gateways" -gt 16 ] ||
    [ $((gateways * machines)) -gt 99999 ]; then
    echo "gateway-scale: needs 1 <= GATEWAYS <= 16 and GATEWAYS x MACHINES <= 99999" >&2
    exit 2
fi
if [ "$run_seconds" -lt $((warmup + 10)) ]; then
    echo "gateway-scale: SECONDS_RUN must be at least WARMUP + 10" >&2
    exit 2
fi
# Every endpoint takes a connection of the gateway or the floor and one listening socket in
# orvi-sim; the programs raise their own limits, the shell's children start from this one.
ulimit -n "$(ulimit -Hn)"
if [ $((2 * gateways * endpoints + 64)) -gt "$(ulimit -n)" ]; then
    echo "gateway-scale: $((gateways * endpoints)) endpoints need more descriptors than the" \
        "limit $(ulimit -n)" >&2
    exit 2
fi

work=$(mktemp -d)
pids=()
# The programs being measured, while they run.
program_pids=()
stop_all() {
    for pid in "${program_pids[@]}" "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${program_pids[@]}" "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "${KEEP_WORK:-}" ]; then echo "gateway-scale: kept $work" >&2; else rm -rf "$work"; fi
}
trap stop_all EXIT INT TERM

# Free loopback ports for the broker and every endpoint, held together while they are chosen.
read -r -a ports <<<"$(/usr/bin/python3 - "$((gateways * endpoints + 1))" <<'PY'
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

# The plants: gateway g (from 1) has the machines g0 + 1 .. g0 + MACHINES, g0 = (g - 1) x MACHINES,
# in $work/g<g>; its machine k (from 0) is on its endpoint ep<k * ENDPOINTS / MACHINES>, 470
# registers apart within it.
/usr/bin/python3 - "$gateways" "$machines" "$work" "$broker_port" "${ports[@]:1}" <<'PY'
import json, os, sys
gateways, n, work, broker = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
all_ports = sys.argv[5:]
per_gateway = len(all_ports) // gateways
for g in range(1, gateways + 1):
    ports = all_ports[(g - 1) * per_gateway:g * per_gateway]
    machines, tags = [], ["name,endpoint,address,count,type"]
    first_of = {}
    for k in range(n):
        number = (g - 1) * n + k + 1
        designation = "M%05d" % number
        e = k * len(ports) // n
        first_of.setdefault(e, k)
        machines.append({"number": number, "currentMachine": number, "designation": designation,
                         "title": {"1033": "Machine %d" % number}})
        base = (k - first_of[e]) * 470
        for piece, offset, count in (("zustand", 0, 1), ("datazs", 10, 220),
                                     ("datazsauf", 230, 1), ("datavs", 240, 220),
                                     ("datavsauf", 460, 1)):
            tags.append("Ch1.%s_T_orvi<.m%s_orvi_%s%d>,ep%d,%d,%d,int16"
                        % (designation, designation, piece, number, e, base + offset, count))
    plant = {"language": 1033, "machines": machines,
             "server": {"kind": "mqtt", "broker": "tcp://127.0.0.1:" + broker,
                        "clientId": "gateway-scale-%d" % g},
             "plc": {"kind": "modbus", "tags": "tags.csv",
                     "endpoints": {"ep%d" % e: {"host": "127.0.0.1", "port": int(port)}
                                   for e, port in enumerate(ports)}}}
    folder = "%s/g%d" % (work, g)
    os.mkdir(folder)
    json.dump(plant, open(folder + "/plant.json", "w"), indent=1)
    open(folder + "/tags.csv", "w").write("\n".join(tags) + "\n")
PY

cat >"$work/mosquitto.conf" <<CONF
listener $broker_port 127.0.0.1
allow_anonymous true
persistence false
sys_interval 1
set_tcp_nodelay true
max_queued_messages 100000
log_dest file $work/mosquitto.log
user root
CONF
/usr/sbin/mosquitto -c "$work/mosquitto.conf" &
broker=$!
pids+=("$broker")
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break
    sleep 0.1
done

# One orvi-sim a plant, each taking commands through its fifo, held open on sim_fds[g].
sims=()
sim_fds=()
for g in $(seq "$gateways"); do
    mkfifo "$work/g$g/sim-commands"
    "$bin/orvi-sim" --plant "$work/g$g/plant.json" --offer-seconds 5 --produce-seconds 5 \
        <"$work/g$g/sim-commands" >"$work/g$g/sim.out" 2>"$work/g$g/sim.err" &
    sims+=("$!")
    pids+=("$!")
    exec {fd}>"$work/g$g/sim-commands"
    sim_fds[g]=$fd
done
for g in $(seq "$gateways"); do
    for _ in $(seq 300); do
        (exec 3<>"/dev/tcp/127.0.0.1/${ports[$((g * endpoints))]}") 2>/dev/null && break
        sleep 0.1
    done
done

# The programs start once each orvi-sim's upstream has published its last machine's first block.
for g in $(seq "$gateways"); do
    last=$(printf 'M%05d_Orvi_%d' "$((g * machines))" "$((g * machines))")
    if ! mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t "mervane/$last/Data_ToPlc" -C 1 -W 120 \
        >/dev/null; then
        echo "gateway-scale: orvi-sim's upstream has not offered $last a block within 120 s" >&2
        tail -n 5 "$work/g$g/sim.err" >&2
        exit 1
    fi
done

# orvi-sim g's counts so far, as one JSON line (it prints one line for each `counts`).
sim_counts() {
    local g=$1 before
    before=$(wc -l <"$work/g$g/sim.out")
    echo counts >&"${sim_fds[g]}"
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/g$g/sim.out")" -gt "$before" ] && break
        sleep 0.05
    done
    tail -n 1 "$work/g$g/sim.out"
}

# The broker's counters so far, from its $SYS topics (renewed every second, sys_interval 1), as
# "packets-received packets-sent publishes-sent publishes-dropped". Packets are MQTT packets of
# every kind (mostly PUBLISH and PUBACK here); mosquitto 2.0 leaves retained publishes out of its
# count of PUBLISH messages received, so that one is not used.
broker_messages() {
    timeout 10 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -C 4 -W 5 -v \
        -t '$SYS/broker/messages/received' -t '$SYS/broker/messages/sent' \
        -t '$SYS/broker/publish/messages/sent' -t '$SYS/broker/publish/messages/dropped' |
        awk '{ count[$1] = $2 }
             END { print count["$SYS/broker/messages/received"] + 0,
                         count["$SYS/broker/messages/sent"] + 0,
                         count["$SYS/broker/publish/messages/sent"] + 0,
                         count["$SYS/broker/publish/messages/dropped"] + 0 }'
}

# user + system clock ticks of a process.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

ticks_per_second=$(getconf CLK_TCK)
results="$work/results.jsonl"

# Runs one program per plant, all at once, for SECONDS_RUN seconds and appends their figures to
# the results. The command of plant g is "$@" with @G@ in its words replaced by $work/g<g>.
measure() {
    local name=$1 round=$2
    shift 2
    local g word start_time end_time broker_start broker_end broker_hwm load panels_all
    local broker_messages_start broker_messages_end
    local -a command before after start_ticks end_ticks sim_start sim_end
    local -a hwm rss threads fds status
    for g in $(seq "$gateways"); do
        before[g]=$(sim_counts "$g")
    done
    program_pids=()
    for g in $(seq "$gateways"); do
        command=()
        for word in "$@"; do
            command+=("${word//@G@/$work/g$g}")
        done
        "${command[@]}" >"$work/g$g/$name.out" 2>"$work/g$g/$name.err" &
        program_pids[g]=$!
    done
    sleep "$warmup"
    for g in $(seq "$gateways"); do
        start_ticks[g]=$(cpu_ticks "${program_pids[g]}")
        sim_start[g]=$(cpu_ticks "${sims[g - 1]}")
    done
    broker_start=$(cpu_ticks "$broker")
    broker_messages_start=$(broker_messages)
    start_time=$(date +%s.%N)
    sleep $((run_seconds - warmup - 3))
    for g in $(seq "$gateways"); do
        end_ticks[g]=$(cpu_ticks "${program_pids[g]}")
        sim_end[g]=$(cpu_ticks "${sims[g - 1]}")
    done
    broker_end=$(cpu_ticks "$broker")
    broker_messages_end=$(broker_messages)
    end_time=$(date +%s.%N)
    broker_hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$broker/status")
    for g in $(seq "$gateways"); do
        local status_file="/proc/${program_pids[g]}/status"
        hwm[g]=$(awk '/^VmHWM/ { print $2 }' "$status_file")
        rss[g]=$(awk '/^VmRSS/ { print $2 }' "$status_file")
        threads[g]=$(awk '/^Threads/ { print $2 }' "$status_file")
        fds[g]=$(ls "/proc/${program_pids[g]}/fd" | wc -l)
    done
    load=$(cut -d' ' -f1 /proc/loadavg)
    panels_all="$work/panels.$name.$round"
    : >"$panels_all"
    if [ "$name" = gateway ]; then
        # The retained Panel of every station of every plant; counted per client below.
        timeout 20 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t 'mervane/+/Panel' \
            -C "$((gateways * machines))" -W 15 >"$panels_all" 2>/dev/null || true
    fi
    for g in $(seq "$gateways"); do
        status[g]=0
        wait "${program_pids[g]}" || status[g]=$?
        if [ "${status[g]}" != 0 ]; then
            echo "gateway-scale: $name of plant $g ended with status ${status[g]}:" >&2
            tail -n 5 "$work/g$g/$name.err" >&2
        fi
    done
    program_pids=()
    for g in $(seq "$gateways"); do
        after[g]=$(sim_counts "$g")
        /usr/bin/python3 - "$name" "$round" "$g" "${status[g]}" "${before[g]}" "${after[g]}" \
            "${start_ticks[g]}" "${end_ticks[g]}" "$start_time" "$end_time" "$ticks_per_second" \
            "${hwm[g]}" "${rss[g]}" "${threads[g]}" "${fds[g]}" "$load" "$panels_all" \
            "$work/g$g" "${sim_start[g]}" "${sim_end[g]}" "$broker_start" "$broker_end" \
            "$broker_hwm" "$broker_messages_start" "$broker_messages_end" >>"$results" <<'PY'
import json, sys
(name, round_, g, status, before, after, t0, t1, s0, s1, hz, hwm, rss, threads, fds, load,
 panels_all, folder, sim0, sim1, b0, b1, broker_hwm, m0, m1) = sys.argv[1:]
before, after = json.loads(before), json.loads(after)
delta = {d: {k: after[d][k] - before[d][k] for k in after[d]} for d in after}
span = float(s1) - float(s0)
cpu = lambda a, b: 100 * (int(b) - int(a)) / int(hz) / span
figures = None
panels = -1
if name == "gateway":
    # A gateway that ended with a failure may still have written its minutes.
    try:
        lines = [json.loads(l) for l in open(folder + "/stats.jsonl")]
    except (OSError, ValueError):
        lines = []
    full = max(lines, key=lambda l: l["passes"]) if lines else {"passInterval": {}}
    interval = full["passInterval"]
    panels = 0
    for line in open(panels_all):
        try:
            panel = json.loads(line)
        except ValueError:
            continue
        if panel.get("client") == "gateway-scale-" + g and panel.get("state") == 3:
            panels += 1
else:
    out = open(folder + "/floor.out").read().strip().splitlines()
    figures = json.loads(out[-1]) if out else {}
    interval = figures.get("passInterval", {})
print(json.dumps({
    "program": name, "round": int(round_), "gateway": int(g), "exit": int(status),
    "cpu": cpu(t0, t1), "simCpu": cpu(sim0, sim1), "brokerCpu": cpu(b0, b1),
    "brokerHwmMB": int(broker_hwm) / 1024,
    "brokerPerSecond": [(b - a) / span for a, b in zip(map(int, m0.split()), map(int, m1.split()))],
    "hwmMB": int(hwm) / 1024, "rssMB": int(rss) / 1024, "threads": int(threads),
    "fds": int(fds), "load": float(load), "panels3": panels,
    "p50": interval.get("p50"), "p99": interval.get("p99"), "max": interval.get("max"),
    "taken": delta["toPlc"]["taken"], "received": delta["fromPlc"]["received"],
    "lost": [delta["toPlc"]["lost"], delta["fromPlc"]["lost"]],
    "torn": [delta["toPlc"]["torn"], delta["fromPlc"]["torn"]],
    "repeated": [delta["toPlc"]["duplicate"], delta["fromPlc"]["duplicate"]],
    "floor": figures}))
PY
    done
}

for round in $(seq "$rounds"); do
    for program in $programs; do
        case $program in
            gateway)
                for g in $(seq "$gateways"); do
                    rm -rf "$work/g$g/state" "$work/g$g/stats.jsonl"
                done
                measure gateway "$round" "$bin/orvi-gateway" --plant @G@/plant.json \
                    --state-dir @G@/state --quiet --seconds "$run_seconds" \
                    --stats @G@/stats.jsonl ${GATEWAY_OPTIONS:-}
                ;;
            floor)
                measure floor "$round" "$bin/protocol-floor" --plant @G@/plant.json \
                    --seconds "$run_seconds"
                ;;
        esac
    done
done

/usr/bin/python3 - "$gateways" "$machines" "$endpoints" "$results" <<'PY'
import json, sys
gateways, machines, endpoints, results = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
rows = [json.loads(l) for l in open(results)]
def s(v, f="%.3f"):
    return "-" if v is None else f % v
def pair(v):
    return "%d / %d" % tuple(v)
if gateways == 1:
    print("plant: %s machines, %s endpoints" % (machines, endpoints))
else:
    print("plant: %d gateways on one broker, each %s machines on %s endpoints of its own, "
          "each with an orvi-sim of its own" % (gateways, machines, endpoints))
print("| round | program | plant | CPU % of one core (steady) | RSS peak / now MB | threads "
      "| fds | pass p50 / p99 / max s | sim taken / received | lost | torn | repeated "
      "| Panel state 3 | orvi-sim CPU % | load | exit |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print("| %d | %s | %d | %.1f | %.1f / %.1f | %d | %d | %s / %s / %s | %d / %d | %s | %s | %s "
          "| %s | %.1f | %.1f | %d |" % (
              r["round"], r["program"], r["gateway"], r["cpu"], r["hwmMB"], r["rssMB"],
              r["threads"], r["fds"], s(r["p50"]), s(r["p99"]), s(r["max"]), r["taken"],
              r["received"], pair(r["lost"]), pair(r["torn"]), pair(r["repeated"]),
              "-" if r["panels3"] < 0 else "%d / %s" % (r["panels3"], machines), r["simCpu"],
              r["load"], r["exit"]))
for r in rows:
    f = r["floor"]
    if f:
        rate = lambda v: v / f["machines"] / f["seconds"]
        print("round %d, plant %d: the floor made per machine and second %.2f Modbus requests, "
              "%.2f publishes and took %.2f messages; errors %d, time-outs %d, foreign replies "
              "%d, ticks skipped %d" % (
                  r["round"], r["gateway"], rate(f["modbus"]["requests"]),
                  rate(f["mqtt"]["published"]), rate(f["mqtt"]["received"]),
                  f["modbus"]["errors"], f["modbus"]["timeouts"], f["modbus"]["foreign"],
                  f["skipped"]))
runs = list(dict.fromkeys((r["round"], r["program"]) for r in rows))
for round_, program in runs:
    same = [r for r in rows if r["round"] == round_ and r["program"] == program]
    received, sent, published, dropped = same[0]["brokerPerSecond"]
    print("round %d, %d x %s at once: the broker's CPU %.1f %% of one core over the same span, "
          "its peak RSS %.1f MB; a second it took %.0f packets and sent %.0f, of them %.0f "
          "PUBLISH, and dropped %.1f PUBLISH; the %s CPU together %.1f %%, orvi-sim's together "
          "%.1f %%" % (
              round_, len(same), program, same[0]["brokerCpu"], same[0]["brokerHwmMB"],
              received, sent, published, dropped, program, sum(r["cpu"] for r in same),
              sum(r["simCpu"] for r in same)))
for round_ in sorted({r["round"] for r in rows}):
    for g in range(1, gateways + 1):
        gw = [r for r in rows if r["round"] == round_ and r["program"] == "gateway"
              and r["gateway"] == g]
        fl = [r for r in rows if r["round"] == round_ and r["program"] == "floor"
              and r["gateway"] == g]
        if gw and fl and fl[0]["cpu"] > 0:
            print("round %d, plant %d: gateway / floor: CPU %.2fx, peak RSS %.1fx" % (
                round_, g, gw[0]["cpu"] / fl[0]["cpu"], gw[0]["hwmMB"] / fl[0]["hwmMB"]))
PY
