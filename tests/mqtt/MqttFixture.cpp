#include "mqtt/MqttFixture.h"

namespace mervane::testing {

MqttFixture::MqttFixture(MqttTestBroker::Config config) : broker(std::move(config)) {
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

}  // namespace mervane::testing
