"""orvi-gateway's operator commands and web console on real peers: a private mosquitto,
orvi-sim's upstream and Modbus PLC halves, the gateway with its console. Each case starts its
own peers and stops them by their process ids.

Usage: console_test.py BIN_DIR [unittest arguments]
"""

import http.client
import json
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

from pymodbus.client import ModbusTcpClient  # noqa: E402

BIN_DIR = None
ALPHA = peers.station(1)
BETA = peers.station(2)
# Every wait of the tests is bounded.
LONGEST_WAIT = 20
# The connections the console serves at once.
CONNECTION_LIMIT = 32


class ConsoleOnRealPeers(unittest.TestCase):
    TIMEOUT_MS = 300

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.broker = peers.Broker(self.folder.name)
        self.plant = peers.Plant(self.folder.name, BIN_DIR, 2, broker=self.broker, modbus=True,
                                 timeout_ms=self.TIMEOUT_MS)
        self.sim = self.plant.start_sim("--offer-seconds", "1", "--produce-seconds", "1")
        self.gateway = self.plant.start_gateway()
        self.addCleanup(self.stop_peers)
        self.plant.await_console()
        self.assertTrue(self.plant.await_stations(
            lambda stations: all(s["state"] == 3 and s["reset"] for s in stations.values()),
            LONGEST_WAIT), self.plant.stations())

    def stop_peers(self):
        peers.stop(self.gateway)
        peers.stop(self.sim)
        self.broker.stop()
        self.folder.cleanup()

    def sim_command(self, line):
        self.sim.stdin.write(line + "\n")
        self.sim.stdin.flush()

    def log_file(self, station):
        return os.path.join(self.folder.name, "state", f"Orvi-{station.split('_')[0]}_"
                            f"{station.rsplit('_', 1)[1]}.log")

    def zustand_values(self, unit_address, seconds):
        """The PLC's state variable as read every 50 ms for `seconds`."""
        client = ModbusTcpClient("127.0.0.1", port=self.plant.plc_port)
        client.connect()
        seen = []
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline:
                reply = client.read_holding_registers(unit_address, 1, slave=1)
                if not reply.isError():
                    value = reply.registers[0]
                    if not seen or seen[-1] != value:
                        seen.append(value)
                    if len(seen) >= 2 and seen[-1] == 3 and 0 in seen:
                        break
                time.sleep(0.05)
        finally:
            client.close()
        return seen


class CommandsOnRealPeers(ConsoleOnRealPeers):
    def reset_seen_by_the_plc(self, send):
        states = []
        watcher = threading.Thread(
            target=lambda: states.extend(self.zustand_values(0, LONGEST_WAIT)))
        watcher.start()
        time.sleep(0.3)
        result = send()
        watcher.join()
        self.assertTrue(result["ok"], result)
        self.assertEqual(result["command"], "reset")
        # The reset writes state 0, then the control connects again and exchanges.
        self.assertEqual(states[0], 3, states)
        self.assertIn(0, states)
        self.assertEqual(states[-1], 3, states)

    def test_reset_through_the_topic_and_through_http(self):
        results = peers.Subscriber(self.broker, f"mervane/{ALPHA}/CommandResult")
        self.addCleanup(results.stop)

        def through_topic():
            self.broker.publish(f"mervane/{ALPHA}/Command", '{"command":"reset","id":"t-1"}')
            message = results.await_message(
                lambda topic, payload: json.loads(payload).get("id") == "t-1")
            self.assertIsNotNone(message)
            return json.loads(message[1])

        self.reset_seen_by_the_plc(through_topic)
        self.assertTrue(self.plant.await_stations(lambda s: s[ALPHA]["reset"], LONGEST_WAIT))

        def through_http():
            status, result = self.plant.command(ALPHA, {"command": "reset", "id": 9})
            self.assertEqual(status, 200)
            self.assertEqual(result["id"], 9)
            return result

        self.reset_seen_by_the_plc(through_http)
        with open(self.log_file(ALPHA), encoding="utf-8", errors="replace") as log:
            self.assertEqual(sum(1 for line in log if line.rstrip().endswith("; Reset")), 2)

    def test_disabled_reset_is_refused_and_changes_nothing(self):
        status, first = self.plant.command(ALPHA, {"command": "reset"})
        self.assertEqual((status, first["ok"]), (200, True))
        status, second = self.plant.command(ALPHA, {"command": "reset", "id": "again"})
        self.assertEqual(status, 200)
        self.assertFalse(second["ok"])
        self.assertIn("not enabled", second["error"])
        self.assertEqual(second["id"], "again")
        with open(self.log_file(ALPHA), encoding="utf-8", errors="replace") as log:
            self.assertEqual(sum(1 for line in log if line.rstrip().endswith("; Reset")), 1)

    def test_level_command_saves_the_level_and_the_log_gains_its_lines(self):
        notify = "Varu_ObjDataAccess_Notify"
        with open(self.log_file(BETA), encoding="utf-8", errors="replace") as log:
            self.assertNotIn(notify, log.read())
        status, result = self.plant.command(BETA, {"command": "level", "level": 2, "id": "l"})
        self.assertEqual(status, 200)
        self.assertEqual((result["ok"], result["level"]), (True, 2), result)
        with open(os.path.join(self.folder.name, "state", "Mervane.ini"), encoding="utf-8") as ini:
            self.assertIn("LogfileLevel=2", ini.read())
        deadline = time.monotonic() + LONGEST_WAIT
        found = False
        while time.monotonic() < deadline and not found:
            with open(self.log_file(BETA), encoding="utf-8", errors="replace") as log:
                found = notify in log.read()
            time.sleep(0.2)
        self.assertTrue(found, "no level-2 line in the log")
        self.assertEqual(self.plant.stations()[BETA]["level"], 2)
        # Through the topic, one click goes round to 3.
        results = peers.Subscriber(self.broker, f"mervane/{BETA}/CommandResult")
        self.addCleanup(results.stop)
        self.broker.publish(f"mervane/{BETA}/Command", '{"command":"level"}')
        message = results.await_message(lambda topic, payload: True)
        self.assertEqual(json.loads(message[1])["level"], 3)

    def test_log_command_gives_the_files_last_lines_and_greys_the_button(self):
        results = peers.Subscriber(self.broker, f"mervane/{ALPHA}/CommandResult")
        self.addCleanup(results.stop)
        self.broker.publish(f"mervane/{ALPHA}/Command", '{"command":"logFile","id":1}')
        message = results.await_message(lambda topic, payload: True)
        self.assertIsNotNone(message)
        result = json.loads(message[1])
        self.assertTrue(result["ok"], result)
        self.assertEqual(os.path.realpath(result["file"]),
                         os.path.realpath(self.log_file(ALPHA)))
        with open(self.log_file(ALPHA), encoding="utf-8", errors="replace") as log:
            lines = log.read().splitlines()
        self.assertGreater(len(result["lines"]), 3)
        self.assertLessEqual(len(result["lines"]), 100)
        # The file may have grown since: the result is a run of its lines up to its end then.
        start = lines.index(result["lines"][0])
        self.assertEqual(lines[start:start + len(result["lines"])], result["lines"])
        self.assertTrue(len(lines) <= 100 or len(result["lines"]) == 100)
        self.assertFalse(self.plant.stations()[ALPHA]["logRed"])
        # No viewer on a host without a screen, and no report about a missing one.
        self.assertNotIn("viewer", self.gateway_reports())

    def gateway_reports(self):
        status, _, text = self.plant.request("/api/reports")
        self.assertEqual(status, 200)
        return text

    def test_bad_commands_are_refused_and_reported_once(self):
        results = peers.Subscriber(self.broker, f"mervane/{ALPHA}/CommandResult",
                                   "mervane/clients/console-test/reports")
        self.addCleanup(results.stop)
        for body in ["not json", '{"command":"jump","id":2}', '{"command":"level","level":7}']:
            self.broker.publish(f"mervane/{ALPHA}/Command", body)
        refusals, reports = [], []
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            message = results.await_message(lambda topic, payload: True, 0.5)
            if message is None:
                continue
            topic, payload = message
            (refusals if topic.endswith("CommandResult") else reports).append(json.loads(payload))
        self.assertEqual(len(refusals), 3, refusals)
        for refusal in refusals:
            self.assertFalse(refusal["ok"], refusal)
        self.assertEqual(refusals[0]["error"], "the body is not JSON")
        self.assertIsNone(refusals[0]["command"])
        self.assertIn("unknown command", refusals[1]["error"])
        self.assertEqual(refusals[1]["id"], 2)
        self.assertIn("from 0 to 3", refusals[2]["error"])
        refused = [r for r in reports if "Command refused" in r["description"]]
        self.assertEqual(len(refused), 1, reports)
        self.assertEqual(refused[0]["station"], ALPHA)
        self.assertEqual(self.plant.stations()[ALPHA]["level"], 0)

    def test_retained_command_is_refused_when_the_broker_delivers_it_again(self):
        # A broker delivers a retained message with its retain flag only on subscribing: here,
        # when the gateway connects again.
        self.broker.publish(f"mervane/{ALPHA}/Command", '{"command":"level","id":"r"}',
                            retain=True)
        self.addCleanup(self.broker.publish, f"mervane/{ALPHA}/Command", "", True)
        peers.stop(self.gateway)
        results = peers.Subscriber(self.broker, f"mervane/{ALPHA}/CommandResult")
        self.addCleanup(results.stop)
        self.gateway = self.plant.start_gateway()
        message = results.await_message(
            lambda topic, payload: json.loads(payload)["id"] == "r", LONGEST_WAIT)
        self.assertIsNotNone(message)
        result = json.loads(message[1])
        self.assertFalse(result["ok"])
        self.assertIn("retained", result["error"])
        self.plant.await_console()
        # The live delivery (without the flag) clicked once; the delivery again did not.
        self.assertTrue(self.plant.await_stations(lambda s: s[ALPHA]["level"] == 1, 5),
                        self.plant.stations()[ALPHA])


class ConsoleRoutesOnRealPeers(ConsoleOnRealPeers):
    def test_routes_answer_with_their_status_codes(self):
        json_body = {"Content-Type": "application/json"}
        token = {"Authorization": f"Bearer {peers.TOKEN}", **json_body}
        own = f"http://127.0.0.1:{self.plant.http_port}"
        cases = [
            ("GET", "/", {}, None, 200, "text/html"),
            ("GET", f"/station/{ALPHA}", {}, None, 200, "text/html"),
            ("GET", "/station/M0001%5FOrvi%5F1", {}, None, 200, "text/html"),
            ("GET", "/station/Nobody_Orvi_9", {}, None, 404, None),
            ("GET", "/static/console.css", {}, None, 200, "text/css"),
            ("GET", "/static/none.js", {}, None, 404, None),
            ("GET", "/api/stations", {}, None, 200, "application/json"),
            ("GET", "/api/reports", {}, None, 200, "application/json"),
            ("GET", f"/api/stations/{ALPHA}/log?lines=5", {}, None, 200,
             "text/plain; charset=utf-8"),
            ("GET", f"/api/stations/{ALPHA}/log?lines=0", {}, None, 400, None),
            ("GET", f"/api/stations/{ALPHA}/log?lines=10001", {}, None, 400, None),
            ("GET", f"/api/stations/{ALPHA}/log?lines=x", {}, None, 400, None),
            ("GET", "/api/stations/Nobody_Orvi_9/log", {}, None, 404, None),
            ("GET", "/metrics", {}, None, 200, "text/plain; version=0.0.4"),
            ("GET", "/healthz", {}, None, 200, "text/plain"),
            ("GET", "/nothing", {}, None, 404, None),
            ("POST", "/api/stations", token, "{}", 405, None),
            ("DELETE", "/healthz", {}, None, 405, None),
            ("GET", f"/api/stations/{ALPHA}/command", {}, None, 405, None),
            ("POST", f"/api/stations/{ALPHA}/command", json_body, '{"command":"level"}', 401,
             None),
            ("POST", f"/api/stations/{ALPHA}/command",
             {"Authorization": "Bearer wrong", **json_body}, '{"command":"level"}', 401, None),
            ("POST", f"/api/stations/{ALPHA}/command", {"Origin": "http://evil.example", **token},
             '{"command":"level"}', 403, None),
            ("POST", f"/api/stations/{ALPHA}/command", {"Sec-Fetch-Site": "cross-site", **token},
             '{"command":"level"}', 403, None),
            ("POST", "/api/stations/Nobody_Orvi_9/command", token, '{"command":"level"}', 404,
             None),
            ("POST", f"/api/stations/{ALPHA}/command",
             {**token, "Content-Type": "text/plain"}, '{"command":"level"}', 415, None),
            ("POST", f"/api/stations/{ALPHA}/command", token, '{"command":', 400, None),
            ("POST", f"/api/stations/{ALPHA}/command", token, '{"command":"fly"}', 400, None),
            ("POST", f"/api/stations/{ALPHA}/command", token,
             '{"command":"level","pad":"' + "x" * 5000 + '"}', 413, None),
            ("POST", f"/api/stations/{ALPHA}/command",
             {"Origin": own, "Sec-Fetch-Site": "same-origin", **token},
             '{"command":"level","id":"ok"}', 200, "application/json"),
        ]
        for method, path, headers, body, expected, content_type in cases:
            with self.subTest(method=method, path=path, headers=headers):
                status, answer_headers, _ = self.plant.request(path, method, body, headers)
                self.assertEqual(status, expected)
                if content_type:
                    self.assertTrue(answer_headers["Content-Type"].startswith(content_type),
                                    answer_headers["Content-Type"])
        # Only the last command ran: the level went from 0 to 1 once.
        self.assertEqual(self.plant.stations()[ALPHA]["level"], 1)
        self.assertNotIn(peers.TOKEN, self.gateway_stderr())

    def gateway_stderr(self):
        peers.stop(self.gateway)
        return self.plant.errors()

    def test_connections_beyond_the_limit_are_told_to_come_back(self):
        held = [socket.create_connection(("127.0.0.1", self.plant.http_port), 5)
                for _ in range(CONNECTION_LIMIT)]
        try:
            time.sleep(0.3)
            status, headers, _ = self.plant.request("/api/stations", timeout=10)
            self.assertEqual(status, 503)
            self.assertEqual(headers["Retry-After"], "1")
        finally:
            for connection in held:
                connection.close()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.plant.request("/healthz")[0] != 200:
            time.sleep(0.1)
        self.assertEqual(self.plant.request("/api/stations")[0], 200)

    def test_metrics_pass_promtool_and_show_each_station(self):
        status, headers, text = self.plant.request("/metrics")
        self.assertEqual(status, 200)
        check = subprocess.run(["promtool", "check", "metrics"], input=text, text=True,
                               capture_output=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        for line in [f'mervane_station_state{{station="{ALPHA}"}} 3',
                     f'mervane_station_lamp{{station="{BETA}",lamp="green"}} 1',
                     f'mervane_station_link_up{{station="{ALPHA}",link="plc"}} 1',
                     "mervane_pass_interval_seconds_count "]:
            self.assertIn(line, text)

    def test_event_stream_tells_a_status_error_within_two_seconds(self):
        stream = urllib.request.urlopen(self.plant.url + "/api/events", timeout=LONGEST_WAIT)
        self.addCleanup(stream.close)
        self.assertEqual(stream.headers["Content-Type"], "text/event-stream")
        first = self.read_events(stream, lambda s: s["station"] == BETA, 5)
        self.assertIsNotNone(first)
        sent = time.monotonic()
        self.sim_command(f"status {BETA} 2")
        red = self.read_events(stream, lambda s: s["station"] == BETA and s["lamp"] == "red", 5)
        self.assertIsNotNone(red)
        self.assertLess(time.monotonic() - sent, 2.0)
        self.assertEqual(red["state"], 52)
        self.sim_command(f"status {BETA} 1")
        green = self.read_events(stream, lambda s: s["station"] == BETA and s["lamp"] == "green",
                                 LONGEST_WAIT)
        self.assertIsNotNone(green)

    @staticmethod
    def read_events(stream, wanted, bound):
        deadline = time.monotonic() + bound
        name = None
        while time.monotonic() < deadline:
            line = stream.readline().decode().rstrip("\n")
            if line.startswith("event: "):
                name = line[7:]
            elif line.startswith("data: ") and name == "station":
                station = json.loads(line[6:])
                if wanted(station):
                    return station
        return None


class HealthOnAStalledPlc(ConsoleOnRealPeers):
    # Longer than the health check's 5 s, so that a stalled request holds a pass that long.
    TIMEOUT_MS = 6000

    def await_health(self, status, bound):
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            answer = self.plant.request("/healthz", timeout=5)
            if answer[0] == status:
                return answer
            time.sleep(0.25)
        return None

    def test_healthz_is_503_while_the_plc_stalls_the_passes_and_200_after(self):
        self.sim_command("stall line1 7000")
        stalled = self.await_health(503, 25)
        self.assertIsNotNone(stalled, "healthz never said 503")
        self.assertIn("controls have not begun a pass within the last 5 s", stalled[2])
        self.assertTrue(ALPHA in stalled[2] or BETA in stalled[2], stalled[2])
        self.sim_command("stall line1 0")
        self.assertIsNotNone(self.await_health(200, 30), "healthz did not recover")


class CommandsOnAStalledPlc(ConsoleOnRealPeers):
    # Longer than the console's 10 s wait for a command, so that a stalled request holds the
    # control's thread past it.
    TIMEOUT_MS = 15000

    def test_a_command_the_control_does_not_take_within_10_s_is_504(self):
        self.sim_command("stall line1 20000")
        self.addCleanup(self.sim_command, "stall line1 0")
        # The next pass starts its stalled request within a tick.
        time.sleep(2)
        sent = time.monotonic()
        status, answer = self.plant.command(ALPHA, {"command": "level", "id": 5}, timeout=30)
        self.assertEqual(status, 504, answer)
        self.assertIn("not taken the command within 10 s", answer["error"])
        self.assertGreaterEqual(time.monotonic() - sent, 9.5)


class HealthOfAControlWhoseFirstPassIsHeld(unittest.TestCase):
    """Two machines on one connection to the PLC, each on a unit of its own, so that both are on
    one thread; the second's unit stalls from the start. The first is started, but its first
    pass waits until the second's start has timed out."""

    def test_a_started_control_without_a_pass_counts_and_one_not_started_does_not(self):
        with tempfile.TemporaryDirectory() as folder:
            broker = peers.Broker(folder)
            plant = peers.Plant(folder, BIN_DIR, 2, broker=broker, modbus=True,
                                timeout_ms=12000, per_endpoint=1, one_port=True)
            sim = plant.start_sim()
            gateway = None
            try:
                # The stall is set once orvi-sim has answered the command after it.
                sim.stdin.write("stall line2 30000\ncounts\n")
                sim.stdin.flush()
                answered = False
                deadline = time.monotonic() + LONGEST_WAIT
                while not answered and time.monotonic() < deadline:
                    if select.select([sim.stdout], [], [], 1)[0]:
                        answered = sim.stdout.readline().startswith("{")
                self.assertTrue(answered, "orvi-sim did not answer")
                gateway = plant.start_gateway()
                plant.await_console()
                first = None
                deadline = time.monotonic() + LONGEST_WAIT
                while first is None and time.monotonic() < deadline:
                    status, _, text = plant.request("/healthz", timeout=5)
                    if status == 503:
                        first, second = text, plant.stations()[BETA]
                    time.sleep(0.25)
                self.assertIsNotNone(first, "healthz never said 503")
                self.assertTrue(first.startswith(f"1 controls have not begun a pass within the "
                                                 f"last 5 s: {ALPHA}"), first)
                self.assertNotIn(BETA, first)
                # It came while the second's start was still held: the second showed nothing.
                self.assertEqual((second["state"], second["comm"], second["reports"]), (0, "", 0),
                                 second)
            finally:
                sim.stdin.write("stall line2 0\n")
                sim.stdin.flush()
                peers.stop(gateway, 25)
                peers.stop(sim)
                broker.stop()


class ConsoleOverHttps(unittest.TestCase):
    """The console with a certificate of a CA made for the test."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        tls = self.make_certificate()
        self.plant = peers.Plant(self.folder.name, BIN_DIR, 1, tls=tls)
        self.plant.context = ssl.create_default_context(
            cafile=os.path.join(self.folder.name, "ca.pem"))
        self.gateway = self.plant.start_gateway()
        self.addCleanup(peers.stop, self.gateway)
        self.plant.await_console()

    def openssl(self, *arguments):
        subprocess.run(["openssl", *arguments], cwd=self.folder.name, check=True,
                       capture_output=True, timeout=60)

    def make_certificate(self):
        """A CA and a certificate for 127.0.0.1 that it signed; (certFile, keyFile) relative to
        the plant's folder."""
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                     "-out", "ca.pem", "-days", "2", "-subj", "/CN=Console test CA")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "console.key",
                     "-out", "console.csr", "-subj", "/CN=127.0.0.1")
        with open(os.path.join(self.folder.name, "san.cnf"), "w", encoding="utf-8") as file:
            file.write("subjectAltName = IP:127.0.0.1\n")
        self.openssl("x509", "-req", "-in", "console.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", "console.pem", "-days", "2", "-extfile",
                     "san.cnf")
        return "console.pem", "console.key"

    def test_https_serves_with_the_certificate_and_plain_http_gets_nothing(self):
        status, headers, text = self.plant.request("/api/stations")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual([s["station"] for s in json.loads(text)], [ALPHA])
        # A command from the console's own https page passes the same-site check.
        status, answer = self.plant.command(ALPHA, {"command": "level", "id": "tls"})
        self.assertEqual(status, 200, answer)
        self.assertTrue(answer["ok"], answer)
        own = {"Origin": self.plant.url, "Sec-Fetch-Site": "same-origin",
               "Content-Type": "application/json", "Authorization": f"Bearer {peers.TOKEN}"}
        self.assertEqual(self.plant.request(f"/api/stations/{ALPHA}/command", "POST",
                                            '{"command":"level"}', own)[0], 200)
        # The chain is checked: without the test's CA the certificate is not trusted.
        with self.assertRaises(urllib.error.URLError) as refused:
            self.plant.request("/healthz", context=ssl.create_default_context())
        self.assertIsInstance(refused.exception.reason, ssl.SSLCertVerificationError)
        # Plain http on the console's port gets no answer.
        with self.assertRaises((OSError, http.client.HTTPException)):
            urllib.request.urlopen(f"http://127.0.0.1:{self.plant.http_port}/healthz",
                                   timeout=10).read()
        self.assertIn(f"console on https://127.0.0.1:{self.plant.http_port}", self.plant.errors())


class ReloadOnRealPeers(ConsoleOnRealPeers):
    def test_a_reload_shows_the_new_plant_on_the_console_and_its_command_topics(self):
        # The same plant with a third machine instead of the second.
        plant = json.load(open(self.plant.file, encoding="utf-8"))
        plant["machines"] = [peers.machines(3)[0], peers.machines(3)[2]]
        with open(self.plant.file, "w", encoding="utf-8") as file:
            json.dump(plant, file)
        tags = subprocess.run([os.path.join(BIN_DIR, "orvi-plc"), "--plant", self.plant.file,
                               "layout", "--endpoint", "line1"], capture_output=True, text=True,
                              check=True)
        with open(os.path.join(self.folder.name, "tags.csv"), "w", encoding="utf-8") as file:
            file.write(tags.stdout)
        gamma = peers.station(3)
        self.gateway.send_signal(signal.SIGHUP)
        self.assertTrue(self.plant.await_stations(lambda s: set(s) == {ALPHA, gamma},
                                                  LONGEST_WAIT), self.plant.stations())
        self.assertEqual(self.plant.stations()[ALPHA]["state"], 3)
        results = peers.Subscriber(self.broker, f"mervane/{gamma}/CommandResult")
        self.addCleanup(results.stop)
        self.broker.publish(f"mervane/{gamma}/Command", '{"command":"level","id":"r-1"}')
        message = results.await_message(
            lambda topic, payload: json.loads(payload).get("id") == "r-1")
        self.assertIsNotNone(message, "the added station's Command topic gave no result")
        self.assertTrue(json.loads(message[1])["ok"], message[1])


class CommandsWithoutToken(unittest.TestCase):
    def test_every_command_is_forbidden_without_a_token_file(self):
        with tempfile.TemporaryDirectory() as folder:
            plant = peers.Plant(folder, BIN_DIR, 1, token=False)
            gateway = plant.start_gateway()
            try:
                plant.await_console()
                for token in [None, peers.TOKEN, ""]:
                    status, answer = plant.command(peers.station(1), {"command": "level"}, token)
                    self.assertEqual(status, 403)
                    self.assertIn("tokenFile", answer["error"])
                self.assertEqual(plant.request("/api/stations")[0], 200)
            finally:
                self.assertEqual(peers.stop(gateway), 0)


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    unittest.main()
