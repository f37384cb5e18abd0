#include "support/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mervane::testing {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system hands out as free now, or 0.
int unboundPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return bound ? ntohs(address.sin_port) : 0;
}

// Takes `port` for this process until it ends: an exclusive lock on a file named after it,
// which every test program of this project asks for before it uses a port. The descriptor is
// left open on purpose; the system drops the lock when the process ends, also when it crashes.
bool reserve(int port) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "mervane-test-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string file = (folder / std::to_string(port)).string();
    const int lock = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) {
        return false;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    return true;
}

}  // namespace

int freeLoopbackPort() {
    // Between the choice and the peer's bind another test may be handed the same port; the
    // reservation keeps every test of the suite off a port that another one has chosen.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = unboundPort();
        if (port != 0 && reserve(port)) {
            return port;
        }
    }
    throw std::runtime_error("no free loopback port");
}

bool accepts(int port) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(client);
    return connected;
}

}  // namespace mervane::testing
