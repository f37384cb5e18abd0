#pragma once

namespace mervane::testing {

// A free TCP port on the loopback interface, as the system hands one out: nobody holds it now,
// and no other test program of this project gets it while this process lives (see
// tests/support/loopback_ports.py for the same reservation in Python); a program outside the
// suite may still take it before the test binds it.
int freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(int port);

}  // namespace mervane::testing
