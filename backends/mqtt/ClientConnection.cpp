/*
 * Keeps the state of one broker connection and the publishes that wait for an acknowledgement,
 * shared under one mutex by the calling threads and the network job. publish() enters a Delivery
 * under its packet id; acknowledged() or end() takes it out again and finishes it, which wakes the
 * waiter. The state goes from Connecting to Up to Ended, or straight to Ended, and never back, so
 * a new attempt needs a new object. Handlers and deliveries are called after the mutex is
 * released.
 */
#include "backends/mqtt/ClientConnection.h"

#include <algorithm>

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a connection attempt looks whether it is to be abandoned.
constexpr auto ConnectSlice = 50ms;

}  // namespace

void Delivery::finish(std::optional<std::string> failure) {
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
        failure_ = std::move(failure);
    }
    finished_.notify_all();
}

// Returns false when `wait` runs out first, and can then be called again. After a failure each
// call throws, since failure_ is kept.
bool Delivery::waitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, wait, [this] { return done_; });
    if (failure_) {
        throw ClientError(*failure_);
    }
    return done_;
}

ClientConnection::ClientConnection(const MqttClient::Handlers& handlers, int bufferedMessages)
    : handlers_(handlers), bufferedMessages_(static_cast<std::size_t>(bufferedMessages)) {}

std::shared_ptr<Publication> ClientConnection::publish(const std::string& topic,
                                                       const std::string& payload, bool retained,
                                                       bool& wake) {
    auto delivery = std::make_shared<Delivery>();
    const std::lock_guard lock(mutex_);
    if (state_ != State::Up) {
        throw ClientError("not connected");
    }
    if (outstanding_.size() >= bufferedMessages_) {
        throw ClientError(std::to_string(bufferedMessages_) +
                          " publishes wait for the broker already");
    }
    // A throw here leaves outstanding_ as it was, so a publish that was not queued takes no place
    // in the bound.
    const int id = queuePublish(topic, payload, retained, wake);
    outstanding_.emplace(id, delivery);
    return delivery;
}

ClientConnection::State ClientConnection::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

ClientConnection::Answer ClientConnection::awaitAnswer(Clock::time_point deadline,
                                                       const std::function<bool()>& abandon) {
    std::unique_lock lock(mutex_);
    while (state_ == State::Connecting && Clock::now() < deadline) {
        // With 20 ms left the wait is 20 ms, not a whole slice, so the deadline is kept.
        changed_.wait_for(lock, std::min<Clock::duration>(ConnectSlice, deadline - Clock::now()),
                          [this] { return state_ != State::Connecting; });
        if (state_ == State::Connecting) {
            // abandon() is the caller's code and runs without the lock, so that it may call
            // state(), which takes the same mutex. The state can change meanwhile; it is read
            // afresh once the lock is back.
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

void ClientConnection::awaitEnd(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return state_ == State::Ended; });
}

ClientError ClientConnection::failure() const {
    const std::lock_guard lock(mutex_);
    return ClientError(reason_, returnCode_);
}

void ClientConnection::leave() {
    const std::lock_guard lock(mutex_);
    leaving_ = true;
}

void ClientConnection::end(const std::string& reason, int returnCode) {
    std::unordered_map<int, std::shared_ptr<Delivery>> outstanding;
    bool lost = false;
    {
        const std::lock_guard lock(mutex_);
        // The first end wins: a later call changes neither the reason nor the code and reports
        // nothing.
        if (state_ == State::Ended) {
            return;
        }
        // Worked out before state_ is overwritten. An attempt that ends while still Connecting is
        // a failed answer, not a lost connection.
        lost = state_ == State::Up && !leaving_;
        state_ = State::Ended;
        reason_ = reason;
        returnCode_ = returnCode;
        // Emptied under the lock, so that a Delivery is finished either here or by acknowledged(),
        // not by both.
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

void ClientConnection::accepted() {
    {
        const std::lock_guard lock(mutex_);
        // An acceptance that comes after end() is ignored, so an ended connection does not come up
        // again.
        if (state_ == State::Connecting) {
            state_ = State::Up;
            accepted_ = true;
        }
    }
    changed_.notify_all();
}

void ClientConnection::acknowledged(int id) {
    std::shared_ptr<Delivery> delivery;
    {
        const std::lock_guard lock(mutex_);
        const auto found = outstanding_.find(id);
        // Nothing waits under this id, for instance because end() has already taken its Delivery.
        if (found == outstanding_.end()) {
            return;
        }
        delivery = std::move(found->second);
        outstanding_.erase(found);
    }
    delivery->finish(std::nullopt);
}

void ClientConnection::deliver(std::string_view topic, std::string_view payload,
                               bool retained) const {
    handlers_.message(topic, payload, retained);
}

}  // namespace mervane::mqtt
