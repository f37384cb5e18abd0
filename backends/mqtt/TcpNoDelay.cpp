/*
 * Walks the process's open descriptors through Linux's /proc/self/fd and sets TCP_NODELAY on the
 * TCP sockets where it reads as off. A descriptor that fails a check is skipped, and if the
 * directory cannot be opened the loop has no entries and the result is 0.
 */
#include "backends/mqtt/TcpNoDelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace mervane::mqtt {
namespace {

// A stream socket may also be a Unix-domain one, so the local address must be IPv4 or IPv6 too.
// For a descriptor that is no socket, getsockopt fails and the answer is false.
bool isTcpSocket(int fd) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

}  // namespace

int setNoDelayOnEveryTcpSocket() {
    int changed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{} ||
            !isTcpSocket(fd)) {
            continue;
        }
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        // Sockets already switched are not counted, so a second call over the same sockets gives
        // 0.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0 && noDelay == 0) {
            const int on = 1;
            if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) {
                ++changed;
            }
        }
    }
    return changed;
}

}  // namespace mervane::mqtt
