/*
 * Collects a gateway's output lines and the panel states from the broker, stamping each with the
 * time it was read here, not sent. Waiting is what drives the reading: `until` polls its condition
 * between short reads, and the queries look only at what those reads stored. A test must therefore
 * wait through this class before it asks for a state.
 */
#include "hostile/GatewayWatch.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "hostile/HostilePlant.h"

namespace mervane::hostile {

using std::chrono::milliseconds;

GatewayWatch::GatewayWatch(testing::ChildProcess& gateway,
                           std::unique_ptr<testing::MqttTestBroker::Subscriber> panels)
    : gateway_(gateway), panels_(std::move(panels)) {}

// The condition is tested once more after the loop, so what the last read brought still counts.
// `bound` may be overrun, since a read goes on while input keeps coming.
bool GatewayWatch::until(const std::function<bool()>& done, milliseconds bound) {
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end) {
        read(milliseconds(20));
    }
    return done();
}

void GatewayWatch::during(milliseconds span) {
    until([] { return false; }, span);
}

// These lines all get about the time of this call, and panel messages are not read any more.
void GatewayWatch::finish(milliseconds bound) {
    std::istringstream rest(gateway_.readAll(bound));
    for (std::string line; std::getline(rest, line);) {
        lines_.push_back({Clock::now(), line});
    }
}

void GatewayWatch::read(milliseconds bound) {
    // A bound below a few milliseconds would not even look at the pipe.
    while (const auto line = gateway_.nextLine(milliseconds(5))) {
        lines_.push_back({Clock::now(), *line});
    }
    // A subscriber's line: "<retain flag> <topic> <payload>", the topic <prefix>/<station>/Panel.
    while (const auto message = panels_->next(bound)) {
        // In `1 mervane/Alpha_Orvi_1/Panel {"state":3}` the spaces are at 1 and 28, and the
        // slashes of the name at 7 and 20, which leaves `Alpha_Orvi_1`. A prefix with a slash of
        // its own would break this.
        const std::size_t topic = message->find(' ');
        const std::size_t payload = message->find(' ', topic + 1);
        const std::string name = message->substr(topic + 1, payload - topic - 1);
        const std::size_t first = name.find('/');
        const std::string station = name.substr(first + 1, name.rfind('/') - first - 1);
        const int state = nlohmann::json::parse(message->substr(payload + 1))["state"];
        panelStates_.push_back({Clock::now(), station, state});
        latest_[station] = state;
        // Only the first wait uses the full bound; after that, just what is already arriving is
        // drained.
        bound = milliseconds(5);
    }
}

int GatewayWatch::state(const std::string& station) const {
    const auto found = latest_.find(station);
    return found == latest_.end() ? -1 : found->second;
}

// A station not heard from yet counts as -1 and so fails any real state.
bool GatewayWatch::allAt(int wanted) const {
    for (const Machine& machine : HostilePlant::machines()) {
        if (state(machine.station()) != wanted) {
            return false;
        }
    }
    return true;
}

std::vector<int> GatewayWatch::statesSince(const std::string& station,
                                           Clock::time_point since) const {
    std::vector<int> states;
    for (const PanelState& shown : panelStates_) {
        if (shown.station == station && shown.seen >= since) {
            states.push_back(shown.state);
        }
    }
    return states;
}

std::string GatewayWatch::log() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text + "\n";
    }
    return text;
}

}  // namespace mervane::hostile
