#!/usr/bin/env bash
# A gateway of 100 machines on orvi-sim (10 Modbus endpoints, so 10 threads of controls) and a
# private mosquitto (set_tcp_nodelay true: Paho has no switch for it), run twice for the same
# time: once quiet, once while one station's Data_ToPlc is flooded with copies of its current
# block at the broker's full rate (mosquitto_pub -l, QoS 0) for FLOOD_SECONDS. The flooded
# station's PLC program stands still during the flood, so that the upstream offers no newer
# block meanwhile (a block that went back would be a new order and rightly be taken twice).
# Prints for both runs the pass interval p50/p99/max of the gateway's --stats (every control,
# the flooded one among them), the blocks per second it moved, its peak RSS up to the flood's
# end, orvi-sim's torn/lost/duplicate counts, and after the flood when the upstream offered the
# flooded station its next block and how long the gateway took to bring it to the PLC.
#
#   bench/hostile-load.sh [BUILD_BIN]     (default build/release/bin)
#
# Environment: FLOOD_SECONDS (default 20), MACHINES (default 100).
set -euo pipefail

bin=${1:-build/release/bin}
for program in orvi-gateway orvi-sim orvi-plc; do
    [ -x "$bin/$program" ] || { echo "hostile-load: no program $bin/$program" >&2; exit 2; }
done
for tool in /usr/sbin/mosquitto /usr/bin/mosquitto_pub /usr/bin/mosquitto_sub; do
    [ -x "$tool" ] || { echo "hostile-load: needs $tool" >&2; exit 2; }
done
exec /usr/bin/python3 - "$bin" "${FLOOD_SECONDS:-20}" "${MACHINES:-100}" <<'PY'
import json, os, shutil, signal, socket, subprocess, sys, tempfile, time

bin_dir, flood_seconds, machines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
settle, after = 12, 15
run_seconds = settle + flood_seconds + after
flooded = "M0001_Orvi_1"


def free_ports(count):
    held = [socket.socket() for _ in range(count)]
    for s in held:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in held]
    for s in held:
        s.close()
    return ports


def wait_port(port, bound=10):
    until = time.time() + bound
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("hostile-load: nothing listens on port %d" % port)


def write_plant(work, broker, endpoint_ports):
    entries, tags = [], ["name,endpoint,address,count,type"]
    for k in range(machines):
        number, name = k + 1, "M%04d" % (k + 1)
        endpoint = "ep%d" % (k % len(endpoint_ports))
        entries.append({"number": number, "designation": name, "title": {"1033": name}})
        base = (k // len(endpoint_ports)) * 461
        for piece, offset, count in (("zustand", 0, 1), ("datazs", 10, 220),
                                     ("datazsauf", 230, 1), ("datavs", 240, 220),
                                     ("datavsauf", 460, 1)):
            tags.append("Ch1.%s_T_orvi<.m%s_orvi_%s%d>,%s,%d,%d,int16"
                        % (name, name, piece, number, endpoint, base + offset, count))
    plant = {"language": 1033, "machines": entries,
             "server": {"kind": "mqtt", "broker": "tcp://127.0.0.1:%d" % broker,
                        "clientId": "hostile-load"},
             "plc": {"kind": "modbus", "tags": "tags.csv",
                     "endpoints": {"ep%d" % e: {"host": "127.0.0.1", "port": p}
                                   for e, p in enumerate(endpoint_ports)}}}
    json.dump(plant, open(work + "/plant.json", "w"))
    open(work + "/tags.csv", "w").write("\n".join(tags) + "\n")


def peak_rss_mb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return 0.0


def plc_counter(work):
    read = subprocess.run([bin_dir + "/orvi-plc", "--plant", work + "/plant.json", "read",
                           "Ch1.M0001_T_orvi<.mM0001_orvi_datazsauf1>"],
                          capture_output=True, text=True, timeout=5)
    return int(read.stdout.strip().split(":")[1]) if read.returncode == 0 else None


def retained_block(broker):
    got = subprocess.run(["/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker),
                          "-t", "mervane/%s/Data_ToPlc" % flooded, "-C", "1", "-W", "5"],
                         capture_output=True, text=True, timeout=10)
    return got.stdout.strip()


def run(flood):
    work = tempfile.mkdtemp(prefix="hostile-load-")
    processes = []
    try:
        broker, *endpoints = free_ports(11)
        write_plant(work, broker, endpoints)
        open(work + "/mosquitto.conf", "w").write(
            "listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
            "set_tcp_nodelay true\n%s" % (broker, "user root\n" if os.geteuid() == 0 else ""))
        processes.append(subprocess.Popen(["/usr/sbin/mosquitto", "-c", work + "/mosquitto.conf"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(broker)
        sim = subprocess.Popen([bin_dir + "/orvi-sim", "--plant", work + "/plant.json"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        processes.append(sim)
        for port in endpoints:
            wait_port(port)

        def sim_command(line):
            sim.stdin.write(line + "\n")
            sim.stdin.flush()

        gateway = subprocess.Popen([bin_dir + "/orvi-gateway", "--plant", work + "/plant.json",
                                    "--state-dir", work + "/state", "--quiet",
                                    "--seconds", str(run_seconds), "--stats", work + "/stats"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(gateway)
        start = time.time()
        time.sleep(settle - 6)
        result = {}
        if flood:
            # The upstream's last offer to the stopped program lands within its 5 s.
            sim_command("program 1 stop")
        time.sleep(6)
        if flood:
            block = retained_block(broker)
            counter = json.loads(block)[0]
            feeder = subprocess.Popen(["/usr/bin/yes", block], stdout=subprocess.PIPE)
            bounded = subprocess.Popen(["/usr/bin/head", "-n", str(200000 * flood_seconds)],
                                       stdin=feeder.stdout, stdout=subprocess.PIPE)
            feeder.stdout.close()
            publisher = subprocess.Popen(["/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p",
                                          str(broker), "-q", "0", "-t",
                                          "mervane/%s/Data_ToPlc" % flooded, "-l"],
                                         stdin=bounded.stdout)
            bounded.stdout.close()
            processes.extend([feeder, bounded, publisher])
            time.sleep(flood_seconds)
            for process in (publisher, bounded, feeder):
                process.terminate()
                process.wait()
            result["flood"] = "%d s, mosquitto_pub -l at full rate" % flood_seconds
        else:
            time.sleep(flood_seconds)
        flood_end = time.time()
        result["peak RSS MB"] = round(peak_rss_mb(gateway.pid), 1)
        if flood:
            sim_command("program 1 run")
            # The first valid block after the flood is the upstream's next one, counter + 1,
            # offered 5 s after the waiting block was taken; taken when the PLC acknowledges it.
            following = counter % 32767 + 1
            offered = taken = None
            while time.time() < flood_end + after - 1 and taken is None:
                if offered is None and json.loads(retained_block(broker))[0] == following:
                    offered = time.time()
                if offered is not None and plc_counter(work) == following:
                    taken = time.time()
                time.sleep(0.05)
            result["next block offered after the flood s"] = (
                round(offered - flood_end, 2) if offered else None)
            result["next block taken after its offer s"] = (
                round(taken - offered, 2) if taken else None)
        gateway.wait(timeout=run_seconds + 20 - (time.time() - start))
        stats = [json.loads(line) for line in open(work + "/stats")]
        last = stats[-1]
        result["pass p50/p99/max s"] = "%.3f / %.3f / %.3f" % (
            last["passInterval"]["p50"], last["passInterval"]["p99"], last["passInterval"]["max"])
        seconds = sum(line["seconds"] for line in stats)
        moved = sum(line["blocks"]["toPlc"] + line["blocks"]["fromPlc"] for line in stats)
        result["blocks/s"] = round(moved / seconds, 1)
        sim_command("counts")
        counts = json.loads(sim.stdout.readline())
        result["torn/lost/duplicate to PLC"] = "%d/%d/%d" % (
            counts["toPlc"]["torn"], counts["toPlc"]["lost"], counts["toPlc"]["duplicate"])
        result["torn/lost/duplicate from PLC"] = "%d/%d/%d" % (
            counts["fromPlc"]["torn"], counts["fromPlc"]["lost"], counts["fromPlc"]["duplicate"])
        return result
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=6)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(work, ignore_errors=True)


quiet = run(False)
flooded_run = run(True)
print("| figure | quiet | flood |")
print("|---|---|---|")
for key in flooded_run:
    print("| %s | %s | %s |" % (key, quiet.get(key, "-"), flooded_run[key]))
PY
