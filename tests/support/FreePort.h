#pragma once

namespace mervane::testing {

// A free TCP port on the loopback interface, as the system hands one out: nobody holds it now,
// though another program may take it before the test binds it.
int freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(int port);

}  // namespace mervane::testing
