#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/MqttTestBroker.h"
#include "support/ChildProcess.h"

namespace mervane::hostile {

using Clock = std::chrono::steady_clock;

// What a running gateway shows: its report lines on standard error and each station's `Panel`,
// read whenever the test waits, so that neither pipe fills while the test looks elsewhere.
class GatewayWatch {
  public:
    struct Line {
        Clock::time_point seen;
        std::string text;
    };
    struct PanelState {
        Clock::time_point seen;
        std::string station;
        int state;
    };

    GatewayWatch(testing::ChildProcess& gateway,
                 std::unique_ptr<testing::MqttTestBroker::Subscriber> panels);

    // Reads what comes until `done` holds or `bound` has passed; whether it held.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds bound);
    // Reads what comes for `span`.
    void during(std::chrono::milliseconds span);
    // Reads the rest of the gateway's output once it has ended.
    void finish(std::chrono::milliseconds bound);

    // The state of the station's latest `Panel`; -1 before any.
    int state(const std::string& station) const;
    bool allAt(int state) const;
    // The states the station's `Panel` showed since `since`.
    std::vector<int> statesSince(const std::string& station, Clock::time_point since) const;

    const std::vector<Line>& lines() const { return lines_; }
    // Everything read, for a failure's message.
    std::string log() const;

  private:
    void read(std::chrono::milliseconds bound);

    testing::ChildProcess& gateway_;
    std::unique_ptr<testing::MqttTestBroker::Subscriber> panels_;
    std::vector<Line> lines_;
    std::vector<PanelState> panelStates_;
    std::map<std::string, int> latest_;
};

}  // namespace mervane::hostile
