// The only part of the session that knows libmosquitto. Each client has one network job (a
// fiber on the process's one worker, so that an acknowledgement or a message wakes the thread
// whose controls wait for it rather than a thread of its own; else a thread) that waits on an epoll
// set (select() takes no descriptor of 1024 or more, and a gateway holds thousands) of the
// connection's socket and an eventfd that the calling threads write once they have queued a
// packet; the job reads, writes and keeps the connection alive. Each connection attempt gets a
// fresh libmosquitto client, dropped with the connection, so that nothing queued on one
// connection is ever sent on the next.
#include <mosquitto.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "backends/mqtt/MqttClient.h"
#include "fibers/ConditionVariable.h"
#include "fibers/Job.h"
#include "fibers/Wait.h"
#include "fibers/Workers.h"

namespace mervane::mqtt {
namespace {

// The publishes the library sends before it has their acknowledgements.
constexpr int InFlight = 64;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fibers::ConditionVariable;

constexpr int QoS = 1;
constexpr int KeepAliveSeconds = 5;
constexpr auto ConnectTimeOut = 5s;
// How often a connection attempt looks whether it is to be abandoned.
constexpr auto ConnectSlice = 50ms;
// The keep-alive is looked after at least this often.
constexpr auto MiscInterval = 1s;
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

// One publish, shared by its waiter and the connection until the broker acknowledged it or the
// connection ended.
class Delivery final : public Publication {
  public:
    void finish(std::optional<std::string> failure) {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
            failure_ = std::move(failure);
        }
        finished_.notify_all();
    }

    bool waitFor(std::chrono::milliseconds wait) override {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, wait, [this] { return done_; });
        if (failure_) {
            throw ClientError(*failure_);
        }
        return done_;
    }

  private:
    std::mutex mutex_;
    ConditionVariable finished_;
    bool done_ = false;
    std::optional<std::string> failure_;
};

// One connection attempt and, once the broker accepted it, the connection: a libmosquitto
// client of its own. The network thread drives it; the calling threads queue packets on it.
class Connection {
  public:
    enum class State { Connecting, Up, Ended };

    Connection(const MqttOptions& options, const MqttClient::Will& will,
               const MqttClient::Handlers& handlers, int bufferedMessages)
        : handlers_(handlers), bufferedMessages_(static_cast<std::size_t>(bufferedMessages)) {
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
        mosquitto_connect_callback_set(handle(), &Connection::onConnect);
        mosquitto_disconnect_callback_set(handle(), &Connection::onDisconnect);
        mosquitto_publish_callback_set(handle(), &Connection::onPublish);
        mosquitto_message_callback_set(handle(), &Connection::onMessage);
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

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    mosquitto* handle() const { return client_.get(); }

    State state() const {
        const std::lock_guard lock(mutex_);
        return state_;
    }

    // The broker accepted the attempt (even when the connection has already ended again, so
    // that a connection taken over at once still counts as made), the attempt failed, or
    // neither yet.
    enum class Answer { Accepted, Failed, None };
    // Waits up to `deadline` while the attempt is under way, looking every slice whether
    // `abandon` says to give up.
    Answer awaitAnswer(Clock::time_point deadline, const std::function<bool()>& abandon) {
        std::unique_lock lock(mutex_);
        while (state_ == State::Connecting && Clock::now() < deadline) {
            changed_.wait_for(lock,
                              std::min<Clock::duration>(ConnectSlice, deadline - Clock::now()),
                              [this] { return state_ != State::Connecting; });
            if (state_ == State::Connecting) {
                lock.unlock();
                const bool abandoned = abandon();
                lock.lock();
                if (abandoned) {
                    break;
                }
            }
        }
        return accepted_                     ? Answer::Accepted
               : state_ == State::Connecting ? Answer::None
                                             : Answer::Failed;
    }

    void awaitEnd(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return state_ == State::Ended; });
    }

    // Why the attempt or the connection ended.
    ClientError failure() const {
        const std::lock_guard lock(mutex_);
        return ClientError(reason_, returnCode_);
    }

    std::shared_ptr<Publication> publish(const std::string& topic, const std::string& payload,
                                         bool retained) {
        auto delivery = std::make_shared<Delivery>();
        const std::lock_guard lock(mutex_);
        if (state_ != State::Up) {
            throw ClientError("not connected");
        }
        if (outstanding_.size() >= bufferedMessages_) {
            throw ClientError(std::to_string(bufferedMessages_) +
                              " publishes wait for the broker already");
        }
        int id = 0;
        // Under the lock: the acknowledgement cannot come before the publish is known.
        const int rc =
            mosquitto_publish(handle(), &id, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), QoS, retained);
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed("publish", rc);
        }
        outstanding_.emplace(id, delivery);
        return delivery;
    }

    // The caller disconnects: its end is not reported as a lost connection.
    void leave() {
        const std::lock_guard lock(mutex_);
        leaving_ = true;
    }

    // Ends the attempt or the connection (once): every publish still waiting fails, and a
    // connection the broker had accepted, and that its caller did not leave, is reported lost.
    void end(const std::string& reason, int returnCode = 0) {
        std::unordered_map<int, std::shared_ptr<Delivery>> outstanding;
        bool lost = false;
        {
            const std::lock_guard lock(mutex_);
            if (state_ == State::Ended) {
                return;
            }
            lost = state_ == State::Up && !leaving_;
            state_ = State::Ended;
            reason_ = reason;
            returnCode_ = returnCode;
            outstanding.swap(outstanding_);
        }
        changed_.notify_all();
        if (lost && handlers_.connectionLost) {
            handlers_.connectionLost();
        }
        for (auto& [id, delivery] : outstanding) {
            delivery->finish("the connection to the broker was lost: " + reason);
        }
    }

    // One turn of the network thread: `events` of the socket's poll, `woken` when a caller has
    // queued a packet, `misc` when the keep-alive is due to be looked after.
    void drive(short events, bool woken, bool misc) {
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

    bool wantWrite() const { return mosquitto_want_write(handle()); }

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

    static Connection& of(void* userdata) { return *static_cast<Connection*>(userdata); }

    void check(const char* what, int rc) const {
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed(what, rc);
        }
    }

    // The callbacks run inside the network thread's libmosquitto calls; what ends the
    // connection is only noted, and `drive` ends it once the call has returned.
    static void onConnect(mosquitto*, void* userdata, int returnCode) {
        Connection& connection = of(userdata);
        if (returnCode != 0) {
            connection.refusedCode_ = returnCode;
            return;
        }
        {
            const std::lock_guard lock(connection.mutex_);
            if (connection.state_ == State::Connecting) {
                connection.state_ = State::Up;
                connection.accepted_ = true;
            }
        }
        connection.changed_.notify_all();
    }

    static void onDisconnect(mosquitto*, void* userdata, int rc) {
        Connection& connection = of(userdata);
        connection.disconnected_ = true;
        connection.disconnectCode_ = rc;
    }

    static void onPublish(mosquitto*, void* userdata, int id) {
        Connection& connection = of(userdata);
        std::shared_ptr<Delivery> delivery;
        {
            const std::lock_guard lock(connection.mutex_);
            const auto found = connection.outstanding_.find(id);
            if (found == connection.outstanding_.end()) {
                return;
            }
            delivery = std::move(found->second);
            connection.outstanding_.erase(found);
        }
        delivery->finish(std::nullopt);
    }

    static void onMessage(mosquitto*, void* userdata, const mosquitto_message* message) {
        Connection& connection = of(userdata);
        connection.handlers_.message(
            std::string_view(message->topic),
            std::string_view(static_cast<const char*>(message->payload),
                             static_cast<std::size_t>(std::max(message->payloadlen, 0))),
            message->retain);
    }

    const MqttClient::Handlers& handlers_;
    const std::size_t bufferedMessages_;
    // Its own client, destroyed with it (also when the constructor fails half-way).
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> client_{nullptr, &mosquitto_destroy};

    mutable std::mutex mutex_;
    ConditionVariable changed_;
    State state_ = State::Connecting;
    bool accepted_ = false;
    bool leaving_ = false;
    std::string reason_;
    int returnCode_ = 0;
    std::unordered_map<int, std::shared_ptr<Delivery>> outstanding_;

    // Touched only by the network thread.
    bool disconnected_ = false;
    int disconnectCode_ = MOSQ_ERR_SUCCESS;
    int refusedCode_ = 0;
};

class MosquittoClient final : public MqttClient {
  public:
    MosquittoClient(const MqttOptions& options, Handlers handlers, int bufferedMessages)
        : options_(options),
          endpoint_(brokerEndpoint(options.broker)),
          handlers_(std::move(handlers)),
          bufferedMessages_(bufferedMessages),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          poller_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (wake_ < 0 || poller_ < 0) {
            const int error = errno;
            closeDescriptors();
            throw ClientError(std::string("no eventfd or epoll set for the MQTT client: ") +
                              std::strerror(error));
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        if (::epoll_ctl(poller_, EPOLL_CTL_ADD, wake_, &event) != 0) {
            const int error = errno;
            closeDescriptors();
            throw ClientError(std::string("cannot watch the MQTT client's eventfd: ") +
                              std::strerror(error));
        }
        // On the one worker of a plant that needs one, the network job shares it with the
        // controls: an acknowledgement then wakes only that thread. A plant that needs several
        // workers brings more messages than one of them carries beside its controls (10 000
        // machines, 11 000 packets a second), and the job takes a thread of its own.
        const fibers::Workers* workers = fibers::Workers::installed();
        network_ = workers != nullptr && workers->size() == 1
                       ? fibers::Job([this] { runNetwork(); })
                       : fibers::Job::onOwnThread([this] { runNetwork(); });
    }

    ~MosquittoClient() override {
        {
            const std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake();
        network_.join();
        current_.reset();
        closeDescriptors();
    }
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    bool connect(const Will& will, const std::function<bool()>& abandon) override {
        drop(current());
        auto connection =
            std::make_shared<Connection>(options_, will, handlers_, bufferedMessages_);
        int rc = MOSQ_ERR_SUCCESS;
        {
            // libmosquitto sets OpenSSL up at the process's first TLS connection, without a lock:
            // sessions that connect at once would each set it up (and leak all but one).
            static std::mutex tlsSetUp;
            std::unique_lock lock(tlsSetUp, std::defer_lock);
            if (options_.usesTls()) {
                lock.lock();
            }
            rc = mosquitto_connect_async(connection->handle(), endpoint_.host.c_str(),
                                         std::stoi(endpoint_.port), KeepAliveSeconds);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed("connect", rc);
        }
        {
            const std::lock_guard lock(mutex_);
            current_ = connection;
        }
        wake();
        switch (connection->awaitAnswer(Clock::now() + ConnectTimeOut, abandon)) {
            case Connection::Answer::Accepted:
                return true;
            case Connection::Answer::Failed:
                drop(connection);
                throw connection->failure();
            case Connection::Answer::None:
                break;
        }
        const bool abandoned = abandon();
        drop(connection);
        if (abandoned) {
            return false;
        }
        throw ClientError("the broker did not answer within " +
                          std::to_string(ConnectTimeOut.count()) + " s");
    }

    bool isConnected() const override {
        const auto connection = current();
        return connection && connection->state() == Connection::State::Up;
    }

    void subscribe(const std::string& topic) override {
        const auto connection = live();
        const int rc = mosquitto_subscribe(connection->handle(), nullptr, topic.c_str(), QoS);
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed("subscribe", rc);
        }
        wake();
    }

    void unsubscribe(const std::string& topic) override {
        const auto connection = live();
        const int rc = mosquitto_unsubscribe(connection->handle(), nullptr, topic.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            throw callFailed("unsubscribe", rc);
        }
        wake();
    }

    std::shared_ptr<Publication> publish(const std::string& topic, const std::string& payload,
                                         bool retained) override {
        auto publication = live()->publish(topic, payload, retained);
        wake();
        return publication;
    }

    void disconnect(std::chrono::milliseconds wait) override {
        const auto connection = current();
        if (!connection) {
            return;
        }
        connection->leave();
        if (mosquitto_disconnect(connection->handle()) == MOSQ_ERR_SUCCESS) {
            wake();
            connection->awaitEnd(Clock::now() + wait);
        }
        drop(connection);
    }

  private:
    std::shared_ptr<Connection> current() const {
        const std::lock_guard lock(mutex_);
        return current_;
    }

    std::shared_ptr<Connection> live() const {
        auto connection = current();
        if (!connection || connection->state() != Connection::State::Up) {
            throw ClientError("not connected");
        }
        return connection;
    }

    // The network thread lets go of `connection`, which ends without being reported lost.
    void drop(const std::shared_ptr<Connection>& connection) {
        if (!connection) {
            return;
        }
        connection->leave();
        connection->end("closed");
        {
            const std::lock_guard lock(mutex_);
            if (current_ == connection) {
                current_.reset();
            }
        }
        wake();
    }

    void closeDescriptors() {
        for (const int descriptor : {wake_, poller_}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }

    // Watches `socket` of `connection` for `events` in the epoll set, changing the set only when
    // one of them changed. A socket closed with its connection has left the set by itself, and a
    // new one may come under its number.
    void watch(const Connection* connection, int socket, std::uint32_t events) {
        if (connection == watched_.connection && socket == watched_.socket &&
            events == watched_.events) {
            return;
        }
        if (socket != watched_.socket && watched_.socket >= 0) {
            ::epoll_ctl(poller_, EPOLL_CTL_DEL, watched_.socket, nullptr);
        }
        watched_ = {connection, socket, events};
        if (socket < 0) {
            return;
        }
        epoll_event event{};
        event.events = events;
        event.data.fd = socket;
        if (::epoll_ctl(poller_, EPOLL_CTL_MOD, socket, &event) != 0 &&
            ::epoll_ctl(poller_, EPOLL_CTL_ADD, socket, &event) != 0) {
            watched_ = {};
        }
    }

    // Waits for the socket or a wake until `deadline`: the socket's events as poll() names them,
    // and whether a caller woke the job.
    std::pair<short, bool> awaitEvents(Clock::time_point deadline) {
        std::pair<short, bool> seen{0, false};
        if (fibers::waitReady(poller_, POLLIN, deadline) <= 0) {
            return seen;
        }
        std::array<epoll_event, 2> events{};
        const int count = ::epoll_wait(poller_, events.data(), 2, 0);
        for (int index = 0; index < count; ++index) {
            const epoll_event& event = events[static_cast<std::size_t>(index)];
            if (event.data.fd == wake_) {
                seen.second = true;
                continue;
            }
            seen.first = static_cast<short>(((event.events & EPOLLIN) != 0 ? POLLIN : 0) |
                                            ((event.events & EPOLLOUT) != 0 ? POLLOUT : 0) |
                                            ((event.events & EPOLLERR) != 0 ? POLLERR : 0) |
                                            ((event.events & EPOLLHUP) != 0 ? POLLHUP : 0));
        }
        return seen;
    }

    void wake() {
        if (!wakePending_.exchange(true)) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        }
    }

    void runNetwork() {
        auto nextMisc = Clock::now() + MiscInterval;
        while (true) {
            std::shared_ptr<Connection> connection;
            {
                const std::lock_guard lock(mutex_);
                if (quitting_) {
                    return;
                }
                connection = current_;
            }
            const int socket = connection ? mosquitto_socket(connection->handle()) : -1;
            // A packet queued since the last turn is written when its wake comes in; only what
            // a full socket left unwritten waits for the socket to take more.
            watch(
                connection.get(), socket,
                EPOLLIN | (socket >= 0 && !wakePending_.load() && connection->wantWrite() ? EPOLLOUT
                                                                                          : 0U));
            const auto [events, woken] =
                awaitEvents(socket >= 0 ? std::min(nextMisc, Clock::now() + MiscInterval)
                                        : Clock::time_point::max());
            if (woken) {
                // Read first, then clear: a caller that wakes in between finds the flag still
                // set and writes nothing, and what it queued is written in this turn.
                std::uint64_t count = 0;
                [[maybe_unused]] const auto taken = ::read(wake_, &count, sizeof count);
                wakePending_.store(false);
            }
            if (socket < 0 || connection->state() == Connection::State::Ended) {
                continue;
            }
            const auto now = Clock::now();
            const bool misc = now >= nextMisc;
            if (misc) {
                nextMisc = now + MiscInterval;
            }
            connection->drive(events, woken, misc);
            if (connection->state() == Connection::State::Ended) {
                const std::lock_guard lock(mutex_);
                if (current_ == connection) {
                    current_.reset();
                }
            }
        }
    }

    const MqttOptions options_;
    const BrokerEndpoint endpoint_;
    const Handlers handlers_;
    const int bufferedMessages_;
    const int wake_;
    const int poller_;
    std::atomic<bool> wakePending_{false};
    // What the epoll set watches besides the eventfd; only the network job touches it.
    struct Watched {
        const Connection* connection = nullptr;
        int socket = -1;
        std::uint32_t events = 0;
    } watched_;

    mutable std::mutex mutex_;
    bool quitting_ = false;
    // The connection the network thread drives, if any.
    std::shared_ptr<Connection> current_;
    fibers::Job network_;
};

}  // namespace

std::unique_ptr<MqttClient> makeMosquittoClient(const MqttOptions& options,
                                                MqttClient::Handlers handlers,
                                                int bufferedMessages) {
    return std::make_unique<MosquittoClient>(options, std::move(handlers), bufferedMessages);
}

}  // namespace mervane::mqtt
