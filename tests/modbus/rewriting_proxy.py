#!/usr/bin/python3
"""A Modbus TCP proxy that makes the replies of its upstream server foreign, for the tests of
the Modbus PLC port.

Listens on 127.0.0.1:--listen and relays every client connection to 127.0.0.1:--upstream.
Requests pass unchanged; each reply is rewritten by the mode in force, read as one line from
standard input (acknowledged with "mode MODE" on standard output):
  pass         replies unchanged
  transaction  transaction id + 1
  protocol     protocol id 1
  unit         unit id with its lowest bit flipped
  function     function code + 1 (a read of holding registers answered as one of input registers)
  length       one byte more after the reply, counted in the header's length field
  bytecount    a read reply whose byte count tells of one register more than it holds
  twice        the reply sent twice
"""
import argparse
import socket
import struct
import sys
import threading

MODES = {"pass", "transaction", "protocol", "unit", "function", "length", "bytecount", "twice"}
mode = "pass"


def receive_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def rewritten(frame, how):
    transaction, protocol, length, unit = struct.unpack(">HHHB", frame[:7])
    pdu = frame[7:]
    if how == "transaction":
        transaction = (transaction + 1) & 0xFFFF
    elif how == "protocol":
        protocol = 1
    elif how == "unit":
        unit ^= 1
    elif how == "function":
        pdu = bytes([(pdu[0] + 1) & 0xFF]) + pdu[1:]
    elif how == "length":
        pdu += b"\x00"
        length += 1
    elif how == "bytecount":
        pdu = pdu[:1] + bytes([(pdu[1] + 2) & 0xFF]) + pdu[2:]
    frame = struct.pack(">HHHB", transaction, protocol, length, unit) + pdu
    return frame * 2 if how == "twice" else frame


def close_both(client, upstream):
    for connection in (client, upstream):
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        connection.close()


def requests(client, upstream):
    try:
        while True:
            data = client.recv(4096)
            if not data:
                break
            upstream.sendall(data)
    except OSError:
        pass
    close_both(client, upstream)


def replies(client, upstream):
    try:
        while True:
            header = receive_exactly(upstream, 7)
            rest = receive_exactly(upstream, struct.unpack(">H", header[4:6])[0] - 1)
            client.sendall(rewritten(header + rest, mode))
    except (OSError, ConnectionError):
        pass
    close_both(client, upstream)


def serve(listener, upstream_port):
    while True:
        client, _ = listener.accept()
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port), timeout=2)
            upstream.settimeout(None)
        except OSError:
            client.close()
            continue
        for relay in (requests, replies):
            threading.Thread(target=relay, args=(client, upstream), daemon=True).start()


def main():
    global mode
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--upstream", type=int, required=True)
    args = parser.parse_args()
    listener = socket.create_server(("127.0.0.1", args.listen))
    server = threading.Thread(target=serve, args=(listener, args.upstream), daemon=True)
    server.start()
    for line in sys.stdin:
        if line.strip() in MODES:
            mode = line.strip()
            print("mode " + mode, flush=True)
    server.join()


if __name__ == "__main__":
    main()
