#include "mqtt/MqttFixture.h"

#include <thread>

namespace mervane::testing {

mqtt::ProblemHandler ProblemLog::handler() {
    return [this](const Failure& problem) {
        const std::lock_guard lock(mutex_);
        problems_.push_back(problem);
    };
}

std::vector<Failure> ProblemLog::all() const {
    const std::lock_guard lock(mutex_);
    return problems_;
}

std::vector<Failure> ProblemLog::naming(const std::string& text) const {
    std::vector<Failure> found;
    for (const auto& problem : all()) {
        if (problem.description().find(text) != std::string::npos) {
            found.push_back(problem);
        }
    }
    return found;
}

bool ProblemLog::await(const std::string& text, std::size_t count,
                       std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (naming(text).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

MqttFixture::MqttFixture(MqttTestBroker::Config config, std::chrono::milliseconds reportWindow)
    : broker(std::move(config)), backend(broker, {}, problems.handler(), reportWindow) {
    access = backend.server().CreateDataAccess(
        [this](const std::string& name) { notified.push_back(name); }, controlThread);
}

void MqttFixture::SetUp() {
    ASSERT_TRUE(backend.waitConnected());
}

bool MqttFixture::awaitNotifications(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (notified.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        controlThread.waitAndRun(left);
    }
    return true;
}

MqttFixture::StatusOutcome MqttFixture::awaitStatus(
    ServerConnection& connection, const std::function<bool(const StatusOutcome&)>& done) {
    StatusOutcome outcome = Variant();
    for (int round = 0; round < 100; ++round) {
        try {
            outcome = connection.ErrorStatus(Station, 0);
        } catch (const Failure& failure) {
            outcome = failure;
        }
        if (done(outcome)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return outcome;
}

}  // namespace mervane::testing
