#!/usr/bin/python3
"""A Modbus TCP peer for the tests of the Modbus PLC port.

Serves holding registers 0..SIZE-1 (zero-based protocol addresses) to every unit and appends
one line per request to the log file: "read ADDRESS COUNT" or "write ADDRESS COUNT".
--preset ADDRESS:V1,V2,... fills registers before it listens (repeatable).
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
    def __init__(self, size, log):
        super().__init__(0, [0] * size)
        self.log = log

    def getValues(self, address, count=1):
        self.log.write(f"read {address} {count}\n")
        self.log.flush()
        return super().getValues(address, count)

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
    args = parser.parse_args()
    # The tests read the request log; pymodbus's own messages (a closed client) are noise.
    logging.disable(logging.CRITICAL)

    log = open(args.log, "a", encoding="ascii")
    block = LoggedBlock(args.size, log)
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
