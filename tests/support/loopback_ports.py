"""Free loopback ports for the Python tests, reserved as tests/support/FreePort.cpp reserves
them: an exclusive lock on a file named after the port, held until the process ends, so that no
other test program of this project is handed a port one of them has chosen and not yet bound.
"""

import fcntl
import os
import socket
import tempfile

FOLDER = os.path.join(tempfile.gettempdir(), "mervane-test-ports")
# The lock files stay open, and so locked, while this process lives.
_reserved = []


def _reserve(port):
    os.makedirs(FOLDER, exist_ok=True)
    lock = open(os.path.join(FOLDER, str(port)), "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        return False
    _reserved.append(lock)
    return True


def free_ports(count):
    """`count` distinct free loopback ports, held together while they are chosen."""
    held = []
    try:
        for _ in range(200):
            if len(held) == count:
                return [probe.getsockname()[1] for probe in held]
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            if _reserve(probe.getsockname()[1]):
                held.append(probe)
            else:
                probe.close()
        raise RuntimeError("no free loopback port")
    finally:
        for probe in held:
            probe.close()


def free_port():
    return free_ports(1)[0]
