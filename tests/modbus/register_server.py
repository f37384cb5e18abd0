#!/usr/bin/python3
"""A Modbus TCP peer for the tests of the Modbus PLC port.

Serves holding registers 0..SIZE-1 (zero-based protocol addresses) to every unit and appends
one line per request to the log file: "read ADDRESS COUNT" or "write ADDRESS COUNT".
--preset ADDRESS:V1,V2,... fills registers before it listens (repeatable).
--bump-on-read ADDRESS adds 1 to that register after each read of several registers starting
there: a PLC that puts a new block in while a client reads it.
"""
import argparse
import asyncio
import logging

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server import StartAsyncTcpServer


class LoggedBlock(ModbusSequentialDataBlock):
    def __init__(self, size, log, bump):
        super().__init__(0, [0] * size)
        self.log = log
        self.bump = bump

    def getValues(self, address, count=1):
        self.log.write(f"read {address} {count}\n")
        self.log.flush()
        values = super().getValues(address, count)
        if address == self.bump and count > 1:
            head = super().getValues(address, 1)[0]
            super().setValues(address, [(head + 1) & 0xFFFF])
        return values

    def setValues(self, address, values):
        count = len(values) if isinstance(values, list) else 1
        self.log.write(f"write {address} {count}\n")
        self.log.flush()
        super().setValues(address, values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--preset", action="append", default=[])
    parser.add_argument("--bump-on-read", type=int, default=-1)
    args = parser.parse_args()
    # The tests read the request log; pymodbus's own messages (a closed client) are noise.
    logging.disable(logging.CRITICAL)

    log = open(args.log, "a", encoding="ascii")
    block = LoggedBlock(args.size, log, args.bump_on_read)
    for preset in args.preset:
        address, values = preset.split(":")
        ModbusSequentialDataBlock.setValues(
            block, int(address), [int(v) & 0xFFFF for v in values.split(",")]
        )
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves=store, single=True)
    asyncio.run(StartAsyncTcpServer(context=context, address=("127.0.0.1", args.port)))


if __name__ == "__main__":
    main()
