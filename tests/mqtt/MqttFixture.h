#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/TaskQueue.h"
#include "mqtt/MqttTestBackend.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane::testing {

inline const std::string Station = "Alpha_Orvi_1";
inline const std::string ToPlc = "Alpha_Orvi_1\\Data_ToPlc";
inline const std::string FromPlc = "Alpha_Orvi_1\\Data_FromPlc";

// What a session's problem handler heard, safe from the session's threads.
class ProblemLog {
  public:
    mqtt::ProblemHandler handler();
    std::vector<Failure> all() const;
    // The problems whose description holds `text`.
    std::vector<Failure> naming(const std::string& text) const;
    // Waits up to `timeout` until `count` problems name `text`.
    bool await(const std::string& text, std::size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Failure> problems_;
};

// A private broker, the backend connected to it (its problems in `problems`, identical reports
// folded within `reportWindow`) and one control's data-access object whose notifications run on
// the test's thread through `controlThread`.
class MqttFixture : public ::testing::Test {
  protected:
    explicit MqttFixture(MqttTestBroker::Config config = {},
                         std::chrono::milliseconds reportWindow = std::chrono::seconds(10));

    void SetUp() override;

    // Runs the control thread's tasks until `count` notifications have arrived in all, at most
    // `timeout`; true when they did.
    bool awaitNotifications(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Polls `Station`'s status query, 2 s at most, until `done` takes its outcome (its value,
    // or its failure); gives that outcome, or the last one.
    using StatusOutcome = std::variant<Variant, Failure>;
    StatusOutcome awaitStatus(ServerConnection& connection,
                              const std::function<bool(const StatusOutcome&)>& done);

    ProblemLog problems;
    MqttTestBroker broker;
    MqttTestBackend backend;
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
