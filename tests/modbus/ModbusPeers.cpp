/*
 * Puts together the command line that starts the Python register server, with the caller's further
 * options after the port and the log file.
 */
#include "ModbusPeers.h"

namespace mervane::modbus::test {

std::vector<std::string> registerServer(int port, const std::string& log,
                                        const std::vector<std::string>& options) {
    std::vector<std::string> arguments{
        "/usr/bin/python3", MERVANE_REGISTER_SERVER, "--port", std::to_string(port), "--log", log};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

}  // namespace mervane::modbus::test
