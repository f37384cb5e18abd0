#!/usr/bin/env bash
# What the web console costs the gateway at N machines (default 1000): two runs of orvi-gateway
# on the same plant (a private mosquitto with set_tcp_nodelay true, orvi-sim with its upstream
# half and its Modbus PLC, ten machines to an endpoint, as in gateway-scale.sh), one without the
# console and one with it serving one open overview page in headless Chromium and a /metrics
# scrape every 5 s. In both runs a station's Status
# turns to an error every second (a new station each time). Prints, for each run, the
# gateway's CPU (% of one core over the measured window, after a warm-up) and its resident
# memory at the end; for the console run also the time from each Status change to the lamp's
# change in the page (p50/p99/max), how long the page took to show every station, and the CPU
# and number of the console's own threads (those alive at the end of the window). Not a timed
# test: figures depend on what else the machine runs.
#
#   bench/console-cost.sh [N] [BUILD_BIN]     (default 1000, build/release/bin)
#
# Environment: WARM_SECONDS (default 20), MEASURE_SECONDS (default 40).
set -euo pipefail

n=${1:-1000}
bin=${2:-build/release/bin}
for program in orvi-gateway orvi-sim; do
    [ -x "$bin/$program" ] || { echo "console-cost: no program $bin/$program" >&2; exit 2; }
done
command -v chromium >/dev/null && command -v chromedriver >/dev/null ||
    { echo "console-cost: needs chromium and chromium-driver (scripts/bootstrap.sh)" >&2; exit 2; }

exec /usr/bin/python3 - "$n" "$(cd "$bin" && pwd)" "$(cd "$(dirname "$0")/.." && pwd)" <<'PY'
import json, os, statistics, sys, tempfile, threading, time, urllib.request

n, bin_dir, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(source, "tests", "console"))
import peers  # noqa: E402
from browser_test import browser  # noqa: E402

warm = int(os.environ.get("WARM_SECONDS", "20"))
measure = int(os.environ.get("MEASURE_SECONDS", "40"))
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def console_threads(pid):
    """The CPU seconds of each of the console's threads alive now (they are named console...),
    by thread id."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                text = stat.read()
        except FileNotFoundError:
            continue
        if text[text.index("(") + 1:text.rindex(")")].startswith("console"):
            fields = text.rsplit(")", 1)[1].split()
            threads[tid] = (int(fields[11]) + int(fields[12])) / ticks
    return threads


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def run(with_console):
    folder = tempfile.TemporaryDirectory()
    broker = peers.Broker(folder.name)
    plant = peers.Plant(folder.name, bin_dir, n, broker=broker, modbus=True, http=with_console,
                        client_id="console-cost")
    sim = plant.start_sim()
    stats = os.path.join(folder.name, "stats.jsonl")
    gateway = plant.start_gateway("--stats", stats)
    driver = None
    stop_scrapes = threading.Event()
    figures = {"console": with_console}
    try:
        if with_console:
            plant.await_console(30)
            driver = browser(os.path.join(folder.name, "profile"))
            driver.get(plant.url + "/")
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not driver.execute_script(
                    "return window.overviewReady || null;"):
                time.sleep(0.1)
            figures["page shows every station after (ms)"] = round(
                driver.execute_script("return window.overviewReady;"))

            def scrape():
                while not stop_scrapes.wait(5):
                    urllib.request.urlopen(plant.url + "/metrics", timeout=10).read()
            threading.Thread(target=scrape, daemon=True).start()
        time.sleep(warm)
        start_cpu, start = cpu_seconds(gateway.pid), time.monotonic()
        start_console = console_threads(gateway.pid)
        sent = {}
        number = 1
        while time.monotonic() - start < measure:
            station = peers.station(number)
            sim.stdin.write(f"status {station} 2\n")
            sim.stdin.flush()
            sent[station] = time.time() * 1000
            number += 1
            time.sleep(1)
        elapsed = time.monotonic() - start
        figures["cpu (% of one core)"] = round(100 * (cpu_seconds(gateway.pid) - start_cpu)
                                               / elapsed, 2)
        figures["resident memory (MiB)"] = round(resident_mib(gateway.pid), 1)
        figures["threads"] = len(os.listdir(f"/proc/{gateway.pid}/task"))
        if with_console:
            console = console_threads(gateway.pid)
            used = sum(seconds - start_console.get(tid, 0) for tid, seconds in console.items())
            figures["console's threads: cpu (% of one core), count"] = [
                round(100 * used / elapsed, 2), len(console)]
        if driver:
            time.sleep(3)
            changes = driver.execute_script("return window.lampChanges;")
            delays = sorted(change["time"] - sent[change["station"]] for change in changes
                            if change["lamp"] == "red" and change["station"] in sent)
            figures["status changes"] = len(sent)
            figures["lamp changes seen"] = len(delays)
            if delays:
                figures["status to lamp (ms) p50/p99/max"] = [
                    round(statistics.median(delays)),
                    round(delays[min(len(delays) - 1, int(0.99 * len(delays)))]),
                    round(delays[-1])]
    finally:
        stop_scrapes.set()
        if driver:
            driver.quit()
        peers.stop(gateway, 20)
        # What the controls did over the whole run, so that both runs are seen to do the same.
        with open(stats) as lines:
            summaries = [json.loads(line) for line in lines]
        figures["passes"] = sum(line["passes"] for line in summaries)
        figures["blocks to/from PLC"] = [sum(line["blocks"]["toPlc"] for line in summaries),
                                         sum(line["blocks"]["fromPlc"] for line in summaries)]
        peers.stop(sim)
        broker.stop()
        folder.cleanup()
    return figures


print(f"console-cost: {n} machines, warm-up {warm} s, measured {measure} s; "
      f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} at the start", flush=True)
without = run(False)
print(json.dumps(without), flush=True)
with_console = run(True)
print(json.dumps(with_console), flush=True)
print(json.dumps({
    "extra cpu (% of one core)": round(with_console["cpu (% of one core)"]
                                       - without["cpu (% of one core)"], 2),
    "extra resident memory (MiB)": round(with_console["resident memory (MiB)"]
                                         - without["resident memory (MiB)"], 1),
    "load at the end": round(os.getloadavg()[0], 1)}))
PY
