// The connection kind on libmosquitto, for brokers reached over TLS: each connection attempt
// gets a fresh libmosquitto client, dropped with the connection, so that nothing queued on one
// connection is ever sent on the next. The client's network job drives it through the library's
// own read, write and keep-alive calls.
#include <mosquitto.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "backends/mqtt/ClientConnection.h"

namespace mervane::mqtt {
namespace {

// The publishes the library sends before it has their acknowledgements.
constexpr int InFlight = 64;

constexpr int QoS = 1;
// The packets read in one turn of the network thread at most.
constexpr int PacketsPerTurn = 256;

// What a failed libmosquitto call says; `error` is errno right after the call.
std::string errorText(int rc, int error) {
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
}

ClientError callFailed(const char* what, int rc) {
    return ClientError(std::string(what) + ": " + errorText(rc, errno));
}

void initialiseLibrary() {
    // Not thread safe itself; a function-local static runs it once.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

class MosquittoConnection final : public ClientConnection {
  public:
    MosquittoConnection(const MqttOptions& options, const MqttClient::Will& will,
                        const MqttClient::Handlers& handlers, int bufferedMessages)
        : ClientConnection(handlers, bufferedMessages), usesTls_(options.usesTls()) {
        initialiseLibrary();
        client_.reset(mosquitto_new(options.clientId.c_str(), true, this));
        if (!client_) {
            throw ClientError(std::string("no MQTT client: ") + std::strerror(errno));
        }
        mosquitto_threaded_set(handle(), true);
        mosquitto_int_option(handle(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(handle(), MOSQ_OPT_TCP_NODELAY, 1);
        // The client counts the publishes that wait; the library keeps a window of them in flight
        // and queues the rest. It walks its list of messages in flight on every publish and
        // every acknowledgement, so a window of thousands (10 000 stations publishing their
        // Panel at once) takes a core for that walk alone and the acknowledgements fall behind;
        // a small window costs nothing on a broker a fraction of a millisecond away.
        mosquitto_int_option(handle(), MOSQ_OPT_SEND_MAXIMUM, std::min(bufferedMessages, InFlight));
        mosquitto_connect_callback_set(handle(), &MosquittoConnection::onConnect);
        mosquitto_disconnect_callback_set(handle(), &MosquittoConnection::onDisconnect);
        mosquitto_publish_callback_set(handle(), &MosquittoConnection::onPublish);
        mosquitto_message_callback_set(handle(), &MosquittoConnection::onMessage);
        check("the will", mosquitto_will_set(handle(), will.topic.c_str(),
                                             static_cast<int>(will.payload.size()),
                                             will.payload.data(), QoS, true));
        if (!options.username.empty()) {
            check("the login", mosquitto_username_pw_set(handle(), options.username.c_str(),
                                                         options.password.c_str()));
        }
        if (options.usesTls()) {
            const auto orNull = [](const std::string& file) {
                return file.empty() ? nullptr : file.c_str();
            };
            check("the TLS files",
                  mosquitto_tls_set(handle(), options.caFile.c_str(), nullptr,
                                    orNull(options.certFile), orNull(options.keyFile), nullptr));
            check("the TLS options",
                  mosquitto_tls_opts_set(handle(), 1 /* SSL_VERIFY_PEER */, "tlsv1.2", nullptr));
            check("the TLS host check", mosquitto_tls_insecure_set(handle(), false));
        }
    }

    mosquitto* handle() const { return client_.get(); }

    void start(const std::string& host, const std::string& port) override {
        // libmosquitto sets OpenSSL up at the process's first TLS connection, without a lock:
        // sessions that connect at once would each set it up (and leak all but one).
        static std::mutex tlsSetUp;
        std::unique_lock lock(tlsSetUp, std::defer_lock);
        if (usesTls_) {
            lock.lock();
        }
        const int rc =
            mosquitto_connect_async(handle(), host.c_str(), std::stoi(port), KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed("connect", rc);
        }
    }

    bool subscribe(const std::string& topic) override {
        check("subscribe", mosquitto_subscribe(handle(), nullptr, topic.c_str(), QoS));
        return true;
    }

    bool unsubscribe(const std::string& topic) override {
        check("unsubscribe", mosquitto_unsubscribe(handle(), nullptr, topic.c_str()));
        return true;
    }

    bool disconnect() override { return mosquitto_disconnect(handle()) == MOSQ_ERR_SUCCESS; }

    int socket() const override { return mosquitto_socket(handle()); }

    void drive(short events, bool woken, bool misc) override {
        int rc = MOSQ_ERR_SUCCESS;
        // Reading also carries the TLS handshake on, whichever way the socket became ready.
        if ((events & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0) {
            rc = readAvailable();
        }
        if (rc == MOSQ_ERR_SUCCESS && ((events & POLLOUT) != 0 || woken || wantWrite())) {
            rc = mosquitto_loop_write(handle(), 1);
        }
        if (rc == MOSQ_ERR_SUCCESS && misc) {
            rc = mosquitto_loop_misc(handle());
        }
        const int error = errno;
        if (rc != MOSQ_ERR_SUCCESS || disconnected_ || mosquitto_socket(handle()) < 0) {
            const int why = rc != MOSQ_ERR_SUCCESS ? rc : disconnectCode_;
            if (refusedCode_ != 0) {
                end("the broker refused the connection: " +
                        std::string(mosquitto_connack_string(refusedCode_)),
                    refusedCode_);
            } else {
                end(why == MOSQ_ERR_SUCCESS ? std::string("disconnected") : errorText(why, error));
            }
        }
    }

    bool wantWrite() const override { return mosquitto_want_write(handle()); }

  protected:
    int queuePublish(const std::string& topic, const std::string& payload, bool retained,
                     bool& wake) override {
        int id = 0;
        check("publish",
              mosquitto_publish(handle(), &id, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), QoS, retained));
        wake = true;
        return id;
    }

  private:
    // Reads the packets the socket holds, a bounded number of them so that the acknowledgements
    // they call for are written soon. One call of the library's reads a packet or little more
    // (a flood's QoS 0 messages count for nothing in its own bound); a read that would block
    // leaves EAGAIN in errno.
    int readAvailable() {
        int rc = MOSQ_ERR_SUCCESS;
        for (int packet = 0; packet < PacketsPerTurn && rc == MOSQ_ERR_SUCCESS; ++packet) {
            errno = 0;
            rc = mosquitto_loop_read(handle(), 1);
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
        }
        return rc;
    }

    static MosquittoConnection& of(void* userdata) {
        return *static_cast<MosquittoConnection*>(userdata);
    }

    void check(const char* what, int rc) const {
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed(what, rc);
        }
    }

    // The callbacks run inside the network thread's libmosquitto calls; what ends the
    // connection is only noted, and `drive` ends it once the call has returned.
    static void onConnect(mosquitto*, void* userdata, int returnCode) {
        MosquittoConnection& connection = of(userdata);
        if (returnCode != 0) {
            connection.refusedCode_ = returnCode;
            return;
        }
        connection.accepted();
    }

    static void onDisconnect(mosquitto*, void* userdata, int rc) {
        MosquittoConnection& connection = of(userdata);
        connection.disconnected_ = true;
        connection.disconnectCode_ = rc;
    }

    static void onPublish(mosquitto*, void* userdata, int id) { of(userdata).acknowledged(id); }

    static void onMessage(mosquitto*, void* userdata, const mosquitto_message* message) {
        of(userdata).deliver(
            std::string_view(message->topic),
            std::string_view(static_cast<const char*>(message->payload),
                             static_cast<std::size_t>(std::max(message->payloadlen, 0))),
            message->retain);
    }

    const bool usesTls_;
    // Its own client, destroyed with it (also when the constructor fails half-way).
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> client_{nullptr, &mosquitto_destroy};

    // Touched only by the network thread.
    bool disconnected_ = false;
    int disconnectCode_ = MOSQ_ERR_SUCCESS;
    int refusedCode_ = 0;
};

}  // namespace

std::shared_ptr<ClientConnection> makeMosquittoConnection(const MqttOptions& options,
                                                          const MqttClient::Will& will,
                                                          const MqttClient::Handlers& handlers,
                                                          int bufferedMessages) {
    return std::make_shared<MosquittoConnection>(options, will, handlers, bufferedMessages);
}

}  // namespace mervane::mqtt
