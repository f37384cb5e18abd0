#pragma once

namespace mervane::mqtt {

// Turns off Nagle's algorithm (sets TCP_NODELAY) on every TCP socket of the process that still
// has it. The MQTT client library offers no switch for it, and with it on, each QoS 1 publish
// waits some 40 ms for the broker's delayed acknowledgement of the previous segment: a thread of
// controls handing on many blocks one after the other is held for seconds. The session calls it
// on each new connection; the process's other TCP connections (the Modbus links) are request
// and reply as well and lose nothing by it. Gives how many sockets it changed.
int setNoDelayOnEveryTcpSocket();

}  // namespace mervane::mqtt
