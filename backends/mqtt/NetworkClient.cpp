// The session's MQTT client: one connection at a time, of the kind its options call for, and one
// network job for it (a fiber on the process's one worker, so that an acknowledgement or a
// message wakes the thread whose controls wait for it rather than a thread of its own; else a
// thread) that waits on an epoll set (select() takes no descriptor of 1024 or more, and a gateway
// holds thousands) of the connection's socket and an eventfd that the calling threads write once
// they have queued a packet; the job reads, writes and keeps the connection alive. Each
// connection attempt gets a connection of its own, dropped with it, so that nothing queued on one
// connection is ever sent on the next.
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

#include "backends/mqtt/ClientConnection.h"
#include "backends/mqtt/MqttClient.h"
#include "fibers/Job.h"
#include "fibers/Wait.h"
#include "fibers/Workers.h"

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Connection = ClientConnection;

constexpr auto ConnectTimeOut = 5s;
// The keep-alive is looked after at least this often.
constexpr auto MiscInterval = 1s;

class NetworkClient final : public MqttClient {
  public:
    NetworkClient(const MqttOptions& options, Handlers handlers, int bufferedMessages)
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

    ~NetworkClient() override {
        {
            const std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake();
        network_.join();
        current_.reset();
        watched_ = {};
        closeDescriptors();
    }
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    bool connect(const Will& will, const std::function<bool()>& abandon) override {
        drop(current());
        // Over TLS the connection runs on libmosquitto; a plain one frames its packets itself,
        // which takes a fraction of the library's system calls (one read for what the socket
        // holds instead of three or four per packet, and no byte to an internal socket pair for
        // each packet queued).
        const auto connection =
            options_.usesTls()
                ? makeMosquittoConnection(options_, will, handlers_, bufferedMessages_)
                : makeWireConnection(options_, will, handlers_, bufferedMessages_);
        connection->start(endpoint_.host, endpoint_.port);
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
        if (live()->subscribe(topic)) {
            wake();
        }
    }

    void unsubscribe(const std::string& topic) override {
        if (live()->unsubscribe(topic)) {
            wake();
        }
    }

    std::shared_ptr<Publication> publish(const std::string& topic, const std::string& payload,
                                         bool retained) override {
        bool woken = false;
        auto publication = live()->publish(topic, payload, retained, woken);
        if (woken) {
            wake();
        }
        return publication;
    }

    void disconnect(std::chrono::milliseconds wait) override {
        const auto connection = current();
        if (!connection) {
            return;
        }
        connection->leave();
        if (connection->disconnect()) {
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
    // one of them changed. The connection watched is held until another is, so that a new one
    // cannot come at its address (and with its socket's number) while the set still counts it
    // as watched. A socket closed with its connection has left the set by itself, and a new one
    // may come under its number.
    void watch(const std::shared_ptr<Connection>& connection, int socket, std::uint32_t events) {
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
            const int socket = connection ? connection->socket() : -1;
            // A packet queued since the last turn is written when its wake comes in; only what
            // a full socket left unwritten waits for the socket to take more.
            watch(
                connection, socket,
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
        std::shared_ptr<Connection> connection;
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

std::unique_ptr<MqttClient> makeMqttClient(const MqttOptions& options,
                                           MqttClient::Handlers handlers, int bufferedMessages) {
    return std::make_unique<NetworkClient>(options, std::move(handlers), bufferedMessages);
}

}  // namespace mervane::mqtt
