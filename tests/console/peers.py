"""The real peers of the console's tests and benchmark, each on a free loopback port and stopped
by its process id: a private mosquitto, orvi-sim on the plant, orvi-gateway with the console.
"""

import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_ports import free_port, free_ports  # noqa: E402,F401

TOKEN = "console-test-token"


def stop(process, grace=8):
    """Ends a process started here with SIGTERM, then SIGKILL; its exit status."""
    if process is None or process.poll() is not None:
        return None if process is None else process.returncode
    process.terminate()
    try:
        return process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


class Broker:
    """A private mosquitto with its own configuration in `folder`."""

    def __init__(self, folder):
        self.port = free_port()
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                       "persistence false\nset_tcp_nodelay true\n")
            if os.getuid() == 0:
                file.write("user root\n")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("mosquitto did not start")

    def publish(self, topic, payload, retain=False):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1",
                        "-t", topic, "-m", payload] + (["-r"] if retain else []),
                       check=True, timeout=10)

    def stop(self):
        stop(self.process)


class Subscriber:
    """mosquitto_sub on some topics; each message as (topic, payload) in a queue."""

    def __init__(self, broker, *topics):
        arguments = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                     "-v"]
        for topic in topics:
            arguments += ["-t", topic]
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, text=True)
        self.messages = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.3)

    def _read(self):
        for line in self.process.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            self.messages.put((topic, payload))

    def await_message(self, wanted, bound=15):
        """The first message (topic, payload) for which `wanted` holds, or None after `bound` s."""
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            try:
                message = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if wanted(*message):
                return message
        return None

    def stop(self):
        stop(self.process)


def machines(count):
    return [{"number": n, "currentMachine": n, "designation": f"M{n:04d}",
             "title": {"1033": f"Machine {n}"}} for n in range(1, count + 1)]


def station(number):
    return f"M{number:04d}_Orvi_{number}"


class Plant:
    """A plant file in `folder`: `count` machines on the broker (when given) and, with `modbus`,
    a Modbus PLC: `per_endpoint` machines on each endpoint (`line1`, `line2`, ...; each its own
    free port and unit 1, or with `one_port` all on one port, endpoint n on unit n), 470
    registers apart, in orvi-plc's layout. `tls` is the console's (certFile, keyFile)."""

    def __init__(self, folder, bin_dir, count, broker=None, modbus=False, http=True,
                 token=True, timeout_ms=300, client_id="console-test", per_endpoint=10,
                 one_port=False, tls=None):
        self.folder = folder
        self.bin_dir = bin_dir
        self.file = os.path.join(folder, "plant.json")
        self.per_endpoint = per_endpoint
        endpoints = (count + per_endpoint - 1) // per_endpoint if modbus else 0
        self.http_port, *self.plc_ports = free_ports(1 + (min(endpoints, 1) if one_port
                                                          else endpoints))
        plant = {"language": 1033, "machines": machines(count)}
        if broker:
            plant["server"] = {"kind": "mqtt", "broker": f"tcp://127.0.0.1:{broker.port}",
                               "clientId": client_id}
        if modbus:
            self.plc_port = self.plc_ports[0]
            plant["plc"] = {"kind": "modbus", "tags": "tags.csv", "endpoints": {
                f"line{e + 1}": {"host": "127.0.0.1",
                                 "port": self.plc_port if one_port else self.plc_ports[e],
                                 "unit": e + 1 if one_port else 1, "timeoutMs": timeout_ms}
                for e in range(endpoints)}}
            self.write_tags(count)
        if http:
            plant["http"] = {"listen": f"127.0.0.1:{self.http_port}"}
            if token:
                with open(os.path.join(folder, "http.token"), "w", encoding="utf-8") as file:
                    file.write(TOKEN + "\n")
                plant["http"]["tokenFile"] = "http.token"
            if tls:
                plant["http"]["certFile"], plant["http"]["keyFile"] = tls
        with open(self.file, "w", encoding="utf-8") as file:
            json.dump(plant, file)
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.http_port}"
        # The TLS context of the requests to an https console.
        self.context = None

    def write_tags(self, count):
        rows = ["name,endpoint,address,count,type"]
        for k in range(count):
            number, designation = k + 1, f"M{k + 1:04d}"
            base = (k % self.per_endpoint) * 470
            for piece, offset, elements in (("zustand", 0, 1), ("datazs", 10, 220),
                                            ("datazsauf", 230, 1), ("datavs", 240, 220),
                                            ("datavsauf", 460, 1)):
                rows.append(f"Ch1.{designation}_T_orvi<.m{designation}_orvi_{piece}{number}>,"
                            f"line{k // self.per_endpoint + 1},{base + offset},{elements},int16")
        with open(os.path.join(self.folder, "tags.csv"), "w", encoding="utf-8") as file:
            file.write("\n".join(rows) + "\n")

    def start_sim(self, *arguments):
        return subprocess.Popen([os.path.join(self.bin_dir, "orvi-sim"), "--plant", self.file,
                                 *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

    def start_gateway(self, *arguments):
        """The gateway, its standard error to a file (`errors()`): a pipe nobody reads would
        fill up with the reports of a large plant and hold the controls that report."""
        with open(os.path.join(self.folder, "gateway.err"), "a", encoding="utf-8") as errors:
            return subprocess.Popen([os.path.join(self.bin_dir, "orvi-gateway"), "--plant",
                                     self.file, "--state-dir", os.path.join(self.folder, "state"),
                                     "--quiet", *arguments], stdout=subprocess.DEVNULL,
                                    stderr=errors)

    def errors(self):
        """What the gateways of this plant wrote on standard error so far."""
        with open(os.path.join(self.folder, "gateway.err"), encoding="utf-8",
                  errors="replace") as errors:
            return errors.read()

    def request(self, path, method="GET", body=None, headers=None, timeout=15, context=None):
        """(status, headers, body text) of one request to the console; `context` is the TLS
        context of an https console."""
        data = body.encode() if isinstance(body, str) else body
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=timeout,
                                        context=context or self.context) as response:
                return response.status, response.headers, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read().decode()

    def command(self, station_id, body, token=TOKEN, timeout=15):
        headers = {"Content-Type": "application/json"}
        if token is not None:
            headers["Authorization"] = f"Bearer {token}"
        status, _, text = self.request(f"/api/stations/{station_id}/command", "POST",
                                       json.dumps(body) if not isinstance(body, str) else body,
                                       headers, timeout)
        return status, json.loads(text) if text else None

    def stations(self):
        return {entry["station"]: entry for entry in json.loads(self.request("/api/stations")[2])}

    def await_console(self, bound=15):
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            try:
                if self.request("/healthz", timeout=2)[0] in (200, 503):
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise RuntimeError("the console did not answer")

    def await_stations(self, wanted, bound=20):
        """Polls /api/stations until `wanted(stations)` holds; whether it did."""
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            if wanted(self.stations()):
                return True
            time.sleep(0.2)
        return False
