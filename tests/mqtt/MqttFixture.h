#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/TaskQueue.h"
#include "mqtt/MqttTestBackend.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane::testing {

inline const std::string Station = "Alpha_Orvi_1";
inline const std::string ToPlc = "Alpha_Orvi_1\\Data_ToPlc";
inline const std::string FromPlc = "Alpha_Orvi_1\\Data_FromPlc";

// A private broker, the backend connected to it and one control's data-access object whose
// notifications run on the test's thread through `controlThread`.
class MqttFixture : public ::testing::Test {
  protected:
    explicit MqttFixture(MqttTestBroker::Config config = {});

    void SetUp() override;

    // Runs the control thread's tasks until `count` notifications have arrived in all, at most
    // `timeout`; true when they did.
    bool awaitNotifications(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

    MqttTestBroker broker;
    MqttTestBackend backend{broker};
    TaskQueue controlThread;
    std::vector<std::string> notified;
    std::shared_ptr<DataAccess> access;
};

// Runs `call`, expects it to fail with `number`, and gives the description and how long it took.
struct FailureSeen {
    std::string description;
    std::chrono::milliseconds took;
};
template <class Call>
FailureSeen expectFailure(int number, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    try {
        call();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), number) << failure.description();
        return {failure.description(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)};
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

}  // namespace mervane::testing
