#include "backends/mqtt/ConnectionDiagnosis.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <variant>

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;

// How long each step may take; a broker that answers none of them within it is unreachable.
constexpr auto StepWait = 1500ms;

// Owns one socket and closes it on destruction. Copying is deleted because a second owner would
// close the same number again, which might by then belong to another descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The reason why a TCP connection to `address` of `endpoint` fails, empty when it is made.
std::string tcpConnect(const Descriptor& socket, const addrinfo& address,
                       const BrokerEndpoint& endpoint) {
    const std::string where = "port " + endpoint.port + " of " + endpoint.host;
    // Non-blocking for the connect only, so that poll() can bound it by StepWait. The old flags
    // are put back below because the TLS handshake needs a blocking socket with timeouts; after a
    // timeout here the socket is dropped instead.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting{socket.get(), POLLOUT, 0};
            if (::poll(&waiting, 1, static_cast<int>(StepWait.count())) != 1) {
                return where + " does not answer within " + std::to_string(StepWait.count()) +
                       " ms (unreachable)";
            }
            // A ready socket says only that the attempt is over. SO_ERROR gives its outcome and
            // replaces EINPROGRESS in `error`, with 0 for a connection made.
            socklen_t length = sizeof error;
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    ::fcntl(socket.get(), F_SETFL, flags);
    if (error == ECONNREFUSED) {
        return "nothing accepts connections on " + where + " (connection refused)";
    }
    return error == 0 ? std::string()
                      : where + " is unreachable (" + std::string(std::strerror(error)) + ")";
}

// A connected socket to the broker, or why there is none.
std::variant<std::unique_ptr<Descriptor>, std::string> connectTo(const BrokerEndpoint& endpoint) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed =
            ::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found)) {
        return "the host name \"" + endpoint.host + "\" was not resolved (" +
               ::gai_strerror(failed) + ")";
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    // Stands when no socket could be opened for any address; otherwise the reason of the last
    // address tried is returned.
    std::string reason = "the host name \"" + endpoint.host + "\" gives no usable address";
    for (const addrinfo* address = found; address; address = address->ai_next) {
        auto socket = std::make_unique<Descriptor>(
            ::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        if (socket->get() < 0) {
            continue;
        }
        reason = tcpConnect(*socket, *address, endpoint);
        if (reason.empty()) {
            return socket;
        }
    }
    return reason;
}

bool isIpAddress(const std::string& host) {
    // Sized for the longer IPv6 form, since both attempts write into it.
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Notes whether the peer sent any TLS handshake or alert record.
void noteReceivedRecord(int written, int, int contentType, const void*, std::size_t, SSL*,
                        void* received) {
    // `written` is 0 for what was received; the client's own first message passes through here too
    // and must not count as an answer. An alert counts, so a peer that rejects the handshake is
    // still known to speak TLS.
    if (!written && (contentType == SSL3_RT_HANDSHAKE || contentType == SSL3_RT_ALERT)) {
        *static_cast<bool*>(received) = true;
    }
}

struct Handshake {
    bool completed = false;
    // The peer answered in TLS, whether or not the handshake completed.
    bool answeredTls = false;
    long verifyResult = X509_V_OK;
    std::string failure;
};

// A TLS handshake on `socket`, checking the broker's chain against the options' CA file and its
// host name when `verify` is set.
Handshake tlsHandshake(const Descriptor& socket, const MqttOptions& options,
                       const BrokerEndpoint& endpoint, bool verify) {
    Handshake outcome;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(StepWait).count();
    // 1500 ms becomes 1 s and 500000 microseconds. The limit holds for each single read or write,
    // not for the handshake as a whole.
    const timeval wait{static_cast<time_t>(micros / 1000000),
                       static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // The error queue belongs to the thread, so an older entry could otherwise be read below as
    // this handshake's reason.
    ERR_clear_error();
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        outcome.failure = "no TLS context";
        return outcome;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    if (verify) {
        if (SSL_CTX_load_verify_locations(context.get(), options.caFile.c_str(), nullptr) != 1) {
            outcome.failure = "the CA file " + options.caFile + " could not be read";
            return outcome;
        }
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        if (!options.certFile.empty()) {
            SSL_CTX_use_certificate_chain_file(context.get(), options.certFile.c_str());
            SSL_CTX_use_PrivateKey_file(context.get(), options.keyFile.c_str(), SSL_FILETYPE_PEM);
        }
    }
    const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
    if (verify) {
        X509_VERIFY_PARAM* check = SSL_get0_param(tls.get());
        // An address is matched against the certificate's IP entries, a name against its host
        // names. Only a name is also sent as SNI, which does not allow literal addresses.
        if (isIpAddress(endpoint.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(check, endpoint.host.c_str());
        } else {
            SSL_set1_host(tls.get(), endpoint.host.c_str());
            SSL_set_tlsext_host_name(tls.get(), endpoint.host.c_str());
        }
    }
    // Set before SSL_connect() so that the peer's first record is seen. The callback writes into
    // `outcome`, which is declared before `tls` and outlives it.
    SSL_set_msg_callback(tls.get(), noteReceivedRecord);
    SSL_set_msg_callback_arg(tls.get(), &outcome.answeredTls);
    SSL_set_fd(tls.get(), socket.get());
    outcome.completed = SSL_connect(tls.get()) == 1;
    // This is X509_V_OK also when no certificate was presented, so it does not mean success by
    // itself; tlsReason() looks at `completed` first.
    outcome.verifyResult = SSL_get_verify_result(tls.get());
    if (!outcome.completed) {
        const unsigned long error = ERR_peek_last_error();
        const char* reason = error ? ERR_reason_error_string(error) : nullptr;
        outcome.failure = reason ? reason : "the connection was closed";
    }
    ERR_clear_error();
    return outcome;
}

// The order of the tests matters: a host name mismatch is itself a verify error, so it comes
// before the general chain error. The handshake's own text is the last resort, for a peer that
// answered in TLS with no verify error noted.
std::string tlsReason(const Handshake& handshake, const MqttOptions& options,
                      const BrokerEndpoint& endpoint) {
    if (handshake.completed) {
        return {};
    }
    if (handshake.verifyResult == X509_V_ERR_HOSTNAME_MISMATCH ||
        handshake.verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return "the broker's certificate does not name " + endpoint.host +
               " (host name not verified)";
    }
    if (handshake.verifyResult != X509_V_OK) {
        return "the broker's certificate chain was not verified against the CA file " +
               options.caFile + " (" + X509_verify_cert_error_string(handshake.verifyResult) + ")";
    }
    if (!handshake.answeredTls) {
        return "port " + endpoint.port + " of " + endpoint.host +
               " does not answer TLS (ssl:// to a plain MQTT listener?)";
    }
    return "the TLS handshake failed (" + handshake.failure + ")";
}

}  // namespace

std::string diagnoseConnection(const MqttOptions& options) {
    const BrokerEndpoint endpoint = brokerEndpoint(options.broker);
    auto connected = connectTo(endpoint);
    if (auto* reason = std::get_if<std::string>(&connected)) {
        return *reason;
    }
    const auto& socket = *std::get<std::unique_ptr<Descriptor>>(connected);
    if (options.usesTls()) {
        return tlsReason(tlsHandshake(socket, options, endpoint, true), options, endpoint);
    }
    // Only answeredTls counts, not completion: a broker that breaks the handshake off, say for
    // want of a client certificate, still shows that the port speaks TLS.
    if (tlsHandshake(socket, options, endpoint, false).answeredTls) {
        return "port " + endpoint.port + " of " + endpoint.host +
               " answers TLS: a plain client on a TLS port (the broker wants ssl:// and a CA "
               "file)";
    }
    return {};
}

}  // namespace mervane::mqtt
