"""The station view both hosts publish on the Panel topic, on the whole plant on the real
protocols: a private mosquitto, orvi-sim with two PLCs on two ports, and orvi-gateway or
orvi-panel (offscreen) on the same plant file.

A cut of one PLC marks only that PLC's station; a station whose state cannot be written to its
PLC publishes the control's own state code; and both hosts publish the same view of it.

Usage: host_views_test.py GATEWAY PANEL ORVI_SIM [unittest arguments]
"""

import json
import os
import queue
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_ports import free_port  # noqa: E402

GATEWAY = PANEL = ORVI_SIM = None
# Every wait of the tests is bounded by this.
LONGEST_WAIT = 25
STATIONS = ["Alpha_Orvi_1", "Beta_Orvi_2"]


def tag_rows(designation, number, endpoint):
    base = "Ch1.%s_T_orvi<.m%s_orvi_" % (designation, designation)
    layout = [("zustand", 0, 1), ("datazs", 10, 220), ("datazsauf", 230, 1),
              ("datavs", 240, 220), ("datavsauf", 460, 1)]
    return "".join("%s%s%d>,%s,%d,%d,int16\n" % (base, name, number, endpoint, address, count)
                   for name, address, count in layout)


class Plant:
    """A private broker and orvi-sim on a plant of two machines, each on a PLC of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.broker_port = free_port()
        self.processes = []
        conf = os.path.join(folder, "mosquitto.conf")
        with open(conf, "w", encoding="utf-8") as file:
            file.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                       % self.broker_port)
            if os.geteuid() == 0:
                file.write("user root\n")
        self.broker = self.start(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.wait_for_port(self.broker_port)
        ports = [free_port(), free_port()]
        plant = {
            "language": 1033,
            "machines": [
                {"number": 1, "currentMachine": 1, "designation": "Alpha",
                 "title": {"1033": "Press"}},
                {"number": 2, "currentMachine": 2, "designation": "Beta",
                 "title": {"1033": "Welder"}},
            ],
            "server": {"kind": "mqtt", "broker": "tcp://127.0.0.1:%d" % self.broker_port,
                       "clientId": "host-views"},
            "plc": {"kind": "modbus", "tags": "tags.csv",
                    "endpoints": {"line1": {"host": "127.0.0.1", "port": ports[0]},
                                  "line2": {"host": "127.0.0.1", "port": ports[1]}}},
        }
        with open(os.path.join(folder, "tags.csv"), "w", encoding="utf-8") as file:
            file.write("name,endpoint,address,count,type\n" + tag_rows("Alpha", 1, "line1")
                       + tag_rows("Beta", 2, "line2"))
        self.file = os.path.join(folder, "plant.json")
        with open(self.file, "w", encoding="utf-8") as file:
            json.dump(plant, file)
        self.sim = self.start([ORVI_SIM, "--plant", self.file, "--offer-seconds", "2",
                               "--produce-seconds", "2"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, text=True)
        for port in ports:
            self.wait_for_port(port)
        self.panels = queue.Queue()
        self.subscriber = self.start(["mosquitto_sub", "-h", "127.0.0.1", "-p",
                                      str(self.broker_port), "-t", "mervane/+/Panel", "-v"],
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.read_panels, daemon=True).start()

    def start(self, command, **streams):
        process = subprocess.Popen(command, **streams)
        self.processes.append(process)
        return process

    def wait_for_port(self, port):
        deadline = time.monotonic() + LONGEST_WAIT
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    return
            time.sleep(0.05)
        raise AssertionError("nothing listens on port %d" % port)

    def read_panels(self):
        for line in self.subscriber.stdout:
            topic, _, payload = line.partition(" ")
            self.panels.put((topic.split("/")[1], json.loads(payload)))

    def command(self, line):
        self.sim.stdin.write(line + "\n")
        self.sim.stdin.flush()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=LONGEST_WAIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class HostViewsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.plant = Plant(self.folder.name)

    def tearDown(self):
        self.plant.stop()
        self.folder.cleanup()

    def start_host(self, host):
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                           XDG_DATA_HOME=os.path.join(self.folder.name, "data"))
        if host == "gateway":
            command = [GATEWAY, "--plant", self.plant.file, "--quiet",
                       "--state-dir", os.path.join(self.folder.name, "state")]
        else:
            command = [PANEL, "--plant", self.plant.file]
        return self.plant.start(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=environment)

    def await_panels(self, wanted, seen):
        """Takes Panel messages into `seen` (the latest per station) until `wanted(seen)`."""
        deadline = time.monotonic() + LONGEST_WAIT
        while not wanted(seen):
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "the Panels wanted did not come; last seen: %s" % seen)
            try:
                station, panel = self.plant.panels.get(timeout=left)
            except queue.Empty:
                continue
            seen[station] = panel
            self.assertTrue(station != "Alpha_Orvi_1" or panel["links"]["plc"],
                            "Alpha's PLC was never cut, yet its Panel says: %s" % panel)

    def view_of_a_station_whose_plc_is_cut(self, host):
        self.start_host(host)
        seen = {}
        self.await_panels(lambda seen: all(
            seen.get(station, {}).get("state") == 3 and seen[station]["links"]["plc"]
            for station in STATIONS), seen)
        # Beta's PLC goes away, then its station reports an error: the control's state code
        # changes while it cannot be written to the PLC.
        self.plant.command("link line2 down")
        self.plant.command("status Beta_Orvi_2 2")
        self.await_panels(lambda seen: seen["Beta_Orvi_2"]["links"]["plc"] is False
                          and seen["Beta_Orvi_2"]["state"] == 52, seen)
        self.assertTrue(seen["Alpha_Orvi_1"]["links"]["plc"])
        self.assertEqual(seen["Alpha_Orvi_1"]["state"], 3)
        beta = seen["Beta_Orvi_2"]
        return {"state": beta["state"], "lamp": beta["lamp"], "links": beta["links"]}

    def test_a_cut_plc_marks_only_its_station_and_both_hosts_show_the_same_view(self):
        views = {}
        for host in ("gateway", "panel"):
            with self.subTest(host=host):
                try:
                    views[host] = self.view_of_a_station_whose_plc_is_cut(host)
                finally:
                    # Each host on a plant of its own: a fresh broker, PLCs and upstream.
                    self.plant.stop()
                    self.plant = Plant(self.folder.name)
        self.assertEqual(views.get("gateway"), views.get("panel"))


if __name__ == "__main__":
    GATEWAY, PANEL, ORVI_SIM = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
