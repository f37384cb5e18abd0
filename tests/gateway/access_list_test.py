"""The access list of orvi-gateway --print-acl, applied by a private mosquitto: every user
reaches the topics of its role, and no user can publish to a station's topics that its role
does not write.

Usage: access_list_test.py GATEWAY [unittest arguments]
"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_ports import free_port  # noqa: E402

GATEWAY = None
LONGEST_WAIT = 10
USERS = ["gateway", "upstream", "operator", "dashboard", "intruder"]


class AccessListTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.port = free_port()
        self.subscribers = []
        self.broker = None
        self.plant = self.write("plant.json", json.dumps({
            "language": 1033,
            "machines": [{"number": 1, "designation": "Alpha", "title": {"1033": "Press"}},
                         {"number": 2, "designation": "Beta", "title": {"1033": "Welder"}}],
            "server": {"kind": "mqtt", "broker": "tcp://127.0.0.1:%d" % self.port,
                       "clientId": "hall-3", "username": "gateway"},
        }))

    def tearDown(self):
        for process in self.subscribers + ([self.broker] if self.broker else []):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=LONGEST_WAIT)
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def print_acl(self, *arguments):
        return subprocess.run([GATEWAY, "--plant", self.plant, "--print-acl", *arguments],
                              capture_output=True, text=True, timeout=LONGEST_WAIT)

    def start_broker(self, acl):
        passwords = self.write("passwords", "")
        for user in USERS:
            subprocess.run(["mosquitto_passwd", "-b", passwords, user, user + "-secret"],
                           check=True, capture_output=True, timeout=LONGEST_WAIT)
        config = ("listener %d 127.0.0.1\nallow_anonymous false\npersistence false\n"
                  "password_file %s\nacl_file %s\n" % (self.port, passwords,
                                                       self.write("acl", acl)))
        if os.geteuid() == 0:
            config += "user root\n"
        self.broker = subprocess.Popen(["mosquitto", "-c", self.write("mosquitto.conf", config)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + LONGEST_WAIT
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.05)
        self.fail("the broker did not listen")

    def login(self, user):
        return ["-h", "127.0.0.1", "-p", str(self.port), "-u", user, "-P", user + "-secret"]

    def subscribe(self, user, topic):
        """A subscriber that ends after its first message or a second of silence."""
        process = subprocess.Popen(["mosquitto_sub", *self.login(user), "-t", topic, "-C", "1",
                                    "-W", "1", "-q", "1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.subscribers.append(process)
        time.sleep(0.3)  # subscribed before anything is published
        return process

    def publish(self, user, topic, payload):
        subprocess.run(["mosquitto_pub", *self.login(user), "-t", topic, "-m", payload, "-q",
                        "1"], capture_output=True, timeout=LONGEST_WAIT)

    def delivered(self, subscriber):
        out, _ = subscriber.communicate(timeout=LONGEST_WAIT)
        return out.strip()

    def test_each_user_reaches_its_role_s_topics_and_no_other_station_topic(self):
        result = self.print_acl("--operator-user", "operator")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("pattern", result.stdout)
        self.start_broker(result.stdout)
        station = "mervane/Alpha_Orvi_1/"
        # (reader, writer, topic, delivered)
        cases = [
            ("gateway", "upstream", station + "Data_ToPlc", True),
            ("gateway", "upstream", station + "Status", True),
            ("upstream", "gateway", station + "Data_FromPlc", True),
            ("dashboard", "gateway", station + "Panel", True),
            ("gateway", "operator", station + "Command", True),
            ("operator", "gateway", station + "CommandResult", True),
            ("dashboard", "gateway", "mervane/clients/hall-3/reports", True),
            # Forgeries: a user that may not write the topic.
            ("gateway", "dashboard", station + "Data_ToPlc", False),
            ("upstream", "dashboard", station + "Data_FromPlc", False),
            ("upstream", "operator", station + "Data_FromPlc", False),
            ("dashboard", "operator", station + "Panel", False),
            ("dashboard", "upstream", station + "Panel", False),
            ("gateway", "intruder", station + "Command", False),
            ("gateway", "dashboard", station + "Status", False),
            ("dashboard", "intruder", "mervane/clients/hall-3/online", False),
            # Reading what the role does not read.
            ("operator", "upstream", station + "Data_ToPlc", False),
            ("intruder", "gateway", station + "Panel", False),
        ]
        for reader, writer, topic, expected in cases:
            with self.subTest(reader=reader, writer=writer, topic=topic):
                subscriber = self.subscribe(reader, topic)
                self.publish(writer, topic, "7")
                self.assertEqual(self.delivered(subscriber) == "7", expected)

    def test_refused_without_a_user_name_or_with_a_bad_one(self):
        plant = json.load(open(self.plant, encoding="utf-8"))
        del plant["server"]["username"]
        self.plant = self.write("anonymous.json", json.dumps(plant))
        result = self.print_acl()
        self.assertEqual(result.returncode, 2)
        self.assertIn("server.username", result.stderr)
        for arguments in (["--upstream-user", "two words"], ["--dashboard-user", ""]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.print_acl(*arguments).returncode, 2)
        result = subprocess.run([GATEWAY, "--plant", self.plant, "--upstream-user", "u"],
                                capture_output=True, text=True, timeout=LONGEST_WAIT)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--print-acl", result.stderr)


if __name__ == "__main__":
    GATEWAY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
