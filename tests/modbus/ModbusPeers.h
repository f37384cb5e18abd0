#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/Variant.h"
#include "hosting/simulation/BlockRule.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/PeerProcess.h"

namespace mervane::modbus::test {

// The shared test support under the names this suite's tests use.
using testing::accepts;
using testing::freeLoopbackPort;
using testing::PeerProcess;
using ProgramRun = testing::ToolResult;

// Runs `arguments` (program first) to its end, its standard output captured, stopping it after
// `bound`.
inline ProgramRun runProgram(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return testing::runTool(arguments, bound, testing::ChildProcess::Output::CaptureStandardOutput);
}

// The simulated block of `counter`, of `elements` elements.
inline Array blockOf(int counter, int elements = hosting::BlockElements) {
    return hosting::blockArray(counter, elements);
}

// The pymodbus peer of tests/modbus/register_server.py on `port`, logging its requests to `log`,
// with its further `options`.
std::vector<std::string> registerServer(int port, const std::string& log,
                                        const std::vector<std::string>& options = {});

}  // namespace mervane::modbus::test
