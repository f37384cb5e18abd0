"""The orvi-gateway program as a process: its run on the built-in simulation, its stop on a
signal, its refusals and its notifications to systemd.

Usage: gateway_process_test.py GATEWAY [unittest arguments]
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

GATEWAY = None

PLANT = {
    "language": 1033,
    "machines": [
        {"number": 1, "currentMachine": 1, "designation": "Alpha",
         "title": {"1031": "Presse Linie 1", "1033": "Press line 1"}},
        {"number": 2, "currentMachine": 2, "designation": "Beta",
         "title": {"1033": "Welding cell"}},
        {"number": 3, "currentMachine": 3, "designation": "Gamma"},
    ],
}
STATIONS = ["Alpha_Orvi_1", "Beta_Orvi_2", "Gamma_Orvi_3"]
# Every wait of the tests is bounded.
LONGEST_WAIT = 15


class GatewayProcessTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.plant = self.write("plant.json", json.dumps(PLANT))
        self.state = os.path.join(self.folder.name, "state")
        self.process = None

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def run_gateway(self, *arguments, env=None):
        return subprocess.run([GATEWAY, *arguments], capture_output=True, text=True,
                              timeout=LONGEST_WAIT, env=env)

    def start_gateway(self, *arguments, env=None):
        self.process = subprocess.Popen([GATEWAY, *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        return self.process

    def wait_for_exchange(self, process):
        """Reads station lines until every station shows state 3 with a green lamp."""
        exchanging = set()
        lines = []
        deadline = time.monotonic() + LONGEST_WAIT
        while exchanging != set(STATIONS) and time.monotonic() < deadline:
            line = process.stdout.readline()
            if not line:
                break
            lines.append(line)
            words = line.split()
            if "state=3" in words and "lamp=green" in words:
                exchanging.add(words[0])
        self.assertEqual(exchanging, set(STATIONS), "".join(lines))
        return lines

    def assert_stopped_lines(self, out):
        for station in STATIONS:
            finals = [line for line in out.splitlines() if line.startswith(station + " ")]
            self.assertTrue(finals, out)
            self.assertIn("state=0 lamp=black", finals[-1])
            self.assertTrue(finals[-1].endswith(" stopped"), finals[-1])

    def test_timed_run_exchanges_and_keeps_settings_and_logs_in_the_state_folder(self):
        result = self.run_gateway("--plant", self.plant, "--seconds", "4",
                                  "--state-dir", self.state)
        self.assertEqual(result.returncode, 0, result.stderr)
        for station in STATIONS:
            self.assertRegex(result.stdout, station + r" state=3 lamp=green komm=")
        self.assert_stopped_lines(result.stdout)
        self.assertIn("state 0 written to each PLC", result.stderr)
        self.assertEqual(sorted(os.listdir(self.state)),
                         ["Mervane.ini", "Orvi-Alpha_1.log", "Orvi-Beta_2.log",
                          "Orvi-Gamma_3.log"])
        with open(os.path.join(self.state, "Orvi-Alpha_1.log"), encoding="latin-1") as log:
            self.assertIn("Alpha_Orvi_1", log.read())

    def test_sigterm_terminates_every_control_and_exits_0_within_5_seconds(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                process = self.start_gateway("--plant", self.plant, "--state-dir", self.state)
                self.wait_for_exchange(process)
                sent = time.monotonic()
                process.send_signal(stop)
                out, err = process.communicate(timeout=LONGEST_WAIT)
                self.assertLess(time.monotonic() - sent, 5.0)
                self.assertEqual(process.returncode, 0, err)
                self.assert_stopped_lines(out)
                self.assertIn("3 controls terminated, state 0 written to each PLC", err)

    def test_second_signal_while_terminating_exits_at_once_with_1(self):
        # Many controls on one thread, so that their termination outlasts the second signal.
        many = dict(PLANT, machines=[
            {"number": n, "currentMachine": n, "designation": "M", "title": {"1033": "M"}}
            for n in range(1, 2001)])
        plant = self.write("many.json", json.dumps(many))
        process = self.start_gateway("--plant", plant, "--state-dir", self.state, "--threads",
                                     "1")
        self.assertTrue(process.stdout.readline())  # running
        # Two different signals, so that the second is not merged into the pending first.
        process.send_signal(signal.SIGTERM)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=LONGEST_WAIT)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("a second stop signal came while the controls were terminating", err)

    def test_quiet_prints_no_station_lines_and_stats_give_one_json_line(self):
        stats = os.path.join(self.folder.name, "stats.jsonl")
        result = self.run_gateway("--plant", self.plant, "--seconds", "3", "--quiet",
                                  "--state-dir", self.state, "--stats", stats, "--threads", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "")
        with open(stats, encoding="utf-8") as file:
            lines = [json.loads(line) for line in file]
        # A run shorter than a minute writes its one line at the end.
        self.assertEqual(len(lines), 1)
        line = lines[0]
        self.assertEqual(line["controls"], 3)
        self.assertGreaterEqual(line["passes"], 3 * 2)
        self.assertGreater(line["passInterval"]["p50"], 0.9)
        self.assertLess(line["passInterval"]["max"], 1.5)
        self.assertGreaterEqual(line["blocks"]["toPlc"], 3)
        self.assertIn("fromPlc", line["blocks"])

    def test_state_folder_defaults_to_the_service_folder(self):
        env = dict(os.environ, STATE_DIRECTORY=self.state + ":/nonexistent/other")
        result = self.run_gateway("--plant", self.plant, "--seconds", "1", "--quiet", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Orvi-Alpha_1.log", os.listdir(self.state))

    def test_refused_arguments_and_files_exit_2_and_touch_nothing(self):
        not_json = self.write("broken.json", "{ machines: ")
        bad_client = self.write("mqtt.json", json.dumps(dict(PLANT, server={
            "kind": "mqtt", "broker": "tcp://127.0.0.1:1", "clientId": "gw/+"})))
        blocked = self.write("a-file", "")
        cases = [
            ([], "--plant FILE is required"),
            (["--plant", self.plant, "--bogus"], "unknown argument"),
            (["--plant", self.plant, "--seconds", "0"], "--seconds"),
            (["--plant", self.plant, "--threads", "many"], "--threads"),
            (["--plant", os.path.join(self.folder.name, "missing.json")], "missing.json"),
            (["--plant", not_json], "broken.json"),
            (["--plant", self.plant, "--texts", "/nonexistent/texts.tsv"], "texts.tsv"),
            (["--plant", bad_client], "server.clientId"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_gateway(*arguments, "--state-dir", self.state)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(self.state))
        result = self.run_gateway("--plant", self.plant, "--state-dir",
                                  os.path.join(blocked, "state"))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("cannot make the state folder", result.stderr)
        # A settings file that is a folder would leave the controls on the library's defaults.
        unreadable = os.path.join(self.folder.name, "unreadable")
        os.makedirs(os.path.join(unreadable, "Mervane.ini"))
        result = self.run_gateway("--plant", self.plant, "--state-dir", unreadable)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("Mervane.ini cannot be read: it is a folder", result.stderr)

    def modbus_plant(self, ports, timeout_ms=300):
        """The plant on Modbus: Alpha and Beta on the endpoint of the first port, Gamma on the
        second's."""
        endpoints = {"line%d" % (i + 1): {"host": "127.0.0.1", "port": port,
                                          "timeoutMs": timeout_ms}
                     for i, port in enumerate(ports)}
        rows = ["name,endpoint,address,count,type"]
        for (designation, number), line in zip([("Alpha", 1), ("Beta", 2), ("Gamma", 3)],
                                               ["line1", "line1", "line2"]):
            base = "Ch1.%s_T_orvi<.m%s_orvi_" % (designation, designation)
            at = number * 1000
            for piece, offset, count in [("zustand", 0, 1), ("datazs", 10, 220),
                                         ("datazsauf", 230, 1), ("datavs", 240, 220),
                                         ("datavsauf", 460, 1)]:
                rows.append("%s%s%d>,%s,%d,%d,int16" % (base, piece, number, line,
                                                        at + offset, count))
        self.write("tags.csv", "\n".join(rows) + "\n")
        return self.write("modbus.json", json.dumps(dict(PLANT, plc={
            "kind": "modbus", "tags": "tags.csv", "endpoints": endpoints})))

    def silent_endpoints(self, count):
        """Loopback ports that take connections and never answer."""
        listeners = []
        for _ in range(count):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(16)
            listeners.append(listener)
            self.addCleanup(listener.close)
        return [listener.getsockname()[1] for listener in listeners]

    def test_stop_on_silent_plcs_names_every_station_without_state_0(self):
        plant = self.modbus_plant(self.silent_endpoints(2))
        process = self.start_gateway("--plant", plant, "--state-dir", self.state, "--quiet")
        time.sleep(0.3)
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=LONGEST_WAIT)
        self.assertEqual(process.returncode, 0, err)
        summary = [line for line in err.splitlines() if "controls terminated" in line]
        self.assertEqual(len(summary), 1, err)
        self.assertIn("state 0 not written for", summary[0])
        self.assertEqual(sorted(summary[0].split("state 0 not written for")[1].split()),
                         STATIONS)

    def test_stop_waits_for_a_long_plc_time_out(self):
        # A request on a PLC that never answers takes the whole 8 s; the stop waits for it.
        plant = self.modbus_plant(self.silent_endpoints(2), timeout_ms=8000)
        process = self.start_gateway("--plant", plant, "--state-dir", self.state, "--quiet")
        time.sleep(1)
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=LONGEST_WAIT + 5)
        self.assertEqual(process.returncode, 0, err)
        self.assertLess(time.monotonic() - sent, 5 + 8)
        self.assertIn("controls terminated", err)
        self.assertNotIn("did not terminate", err)

    def run_with_journal(self, *arguments, journal_out):
        """Runs the gateway with its standard error (and, with `journal_out`, its standard output
        too) in a file that JOURNAL_STREAM names; the lines of both streams."""
        err_path = os.path.join(self.folder.name, "journal")
        with open(err_path, "w+", encoding="utf-8") as journal:
            status = os.fstat(journal.fileno())
            env = dict(os.environ, JOURNAL_STREAM="%d:%d" % (status.st_dev, status.st_ino))
            out = journal if journal_out else subprocess.PIPE
            result = subprocess.run([GATEWAY, *arguments], stdout=out, stderr=journal,
                                    text=True, timeout=LONGEST_WAIT, env=env)
            journal.seek(0)
            # The sanitizer build's runtime writes its own lines ("==PID==WARNING: ..." once the
            # fibers switch stacks); they are no journal lines of the program.
            lines = [line for line in journal.read().splitlines()
                     if not re.match(r"^==\d+==", line)]
            return result, lines, (result.stdout or "").splitlines()

    def test_journal_lines_carry_their_priority(self):
        result, journal, out = self.run_with_journal(
            "--plant", self.plant, "--seconds", "2", "--state-dir", self.state, journal_out=False)
        self.assertEqual(result.returncode, 0, journal)
        self.assertTrue(journal)
        for line in journal:
            self.assertRegex(line, r"^<[346]>", journal)
        self.assertTrue(any(line.startswith("<4>") and "Gamma_Orvi_3" in line and "no title" in line
                            for line in journal), journal)
        self.assertTrue(any(line.startswith("<6>orvi-gateway: 3 machines in") for line in journal))
        self.assertTrue(any(line.startswith("<6>orvi-gateway: 3 controls terminated")
                            for line in journal))
        # Standard output is no journal here: its station lines stay as they are.
        self.assertTrue(out)
        self.assertTrue(all(line.split()[0] in STATIONS for line in out), out)

        result, journal, _ = self.run_with_journal(
            "--plant", self.plant, "--seconds", "1", "--state-dir", self.state, journal_out=True)
        self.assertEqual(result.returncode, 0, journal)
        self.assertTrue(any(line.startswith("<6>Alpha_Orvi_1 state=") for line in journal))
        for line in journal:
            self.assertRegex(line, r"^<[346]>", journal)

        # Refusals are errors, each line of a message of several lines with its own prefix.
        for arguments, message in [(["--plant", self.plant, "--texts", "/nonexistent/t.tsv"],
                                    "<3>orvi-gateway: texts file not found"),
                                   (["--plant", self.plant, "--bogus"],
                                    "<3>orvi-gateway: unknown argument")]:
            with self.subTest(arguments=arguments):
                result, journal, _ = self.run_with_journal(*arguments, journal_out=False)
                self.assertEqual(result.returncode, 2, journal)
                self.assertTrue(journal[0].startswith(message), journal)
                for line in journal:
                    self.assertTrue(line.startswith("<3>"), journal)

    def test_sighup_reloads_and_never_ends_the_program(self):
        address = os.path.join(self.folder.name, "notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(address)
        listener.settimeout(LONGEST_WAIT)
        self.addCleanup(listener.close)
        env = dict(os.environ, NOTIFY_SOCKET=address)
        process = self.start_gateway("--plant", self.plant, "--state-dir", self.state, env=env)
        self.wait_for_exchange(process)
        while listener.recv(4096).decode() != "READY=1":
            pass
        # The same file: nothing to do. One that adds a machine on the built-in simulation:
        # refused, and reported.
        process.send_signal(signal.SIGHUP)
        more = dict(PLANT, machines=PLANT["machines"] + [
            {"number": 4, "designation": "Delta", "title": {"1033": "Oven"}}])
        reloads = [listener.recv(4096).decode() for _ in range(2)]
        self.write("plant.json", json.dumps(more))
        process.send_signal(signal.SIGHUP)
        reloads += [listener.recv(4096).decode() for _ in range(2)]
        self.assertEqual([message.split("\n")[0] for message in reloads],
                         ["RELOADING=1", "READY=1"] * 2)
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=LONGEST_WAIT)
        self.assertEqual(process.returncode, 0, err)
        self.assertIn("reloaded %s: 3 unchanged, 0 removed, 0 changed, 0 added" % self.plant, err)
        refusal = [line for line in err.splitlines() if "not reloaded" in line]
        self.assertEqual(len(refusal), 1, err)
        self.assertRegex(refusal[0], r" error 1101 .*built-in simulation.*running plant goes on")
        self.assertNotIn("Delta", out)
        self.assert_stopped_lines(out)
        self.assertIn("3 controls terminated, state 0 written to each PLC", err)

    def test_service_unit_reloads_and_waits_for_the_longest_stop(self):
        unit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                            "orvi-gateway.service")
        with open(unit, encoding="utf-8") as file:
            settings = [line.strip().split("=", 1) for line in file
                        if "=" in line and not line.lstrip().startswith("#")]
        values = {}
        for key, value in settings:
            values.setdefault(key, []).append(value)
        self.assertEqual(values["ExecReload"], ["/bin/kill -HUP $MAINPID"])
        # The stop budget: 5 s plus the largest timeoutMs a plant may give (60000), with a margin.
        stop_seconds = [int(value.rstrip("s")) for value in values["TimeoutStopSec"]]
        self.assertEqual(len(stop_seconds), 1)
        self.assertGreaterEqual(stop_seconds[0], 5 + 60 + 5)

    def test_version(self):
        result = self.run_gateway("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^orvi-gateway \d+\.\d+\.\d+\n$")

    def test_tells_systemd_ready_watchdog_and_stopping(self):
        address = os.path.join(self.folder.name, "notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(address)
        listener.settimeout(LONGEST_WAIT)
        env = dict(os.environ, NOTIFY_SOCKET=address, WATCHDOG_USEC="2000000")
        env.pop("WATCHDOG_PID", None)
        process = self.start_gateway("--plant", self.plant, "--state-dir", self.state,
                                     "--seconds", "3", "--quiet", env=env)
        messages = []
        try:
            while "STOPPING=1" not in messages:
                messages.append(listener.recv(4096).decode())
        finally:
            listener.close()
        process.communicate(timeout=LONGEST_WAIT)
        self.assertEqual(process.returncode, 0)
        self.assertIn("READY=1", messages)
        self.assertLess(messages.index("READY=1"), messages.index("STOPPING=1"))
        self.assertGreaterEqual(messages.count("WATCHDOG=1"), 1, messages)


if __name__ == "__main__":
    GATEWAY = sys.argv.pop(1)
    unittest.main()
