#pragma once

#include <poll.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvi-sim/Counts.h"
#include "apps/orvi-sim/UpstreamLink.h"
#include "plant/Plant.h"

namespace mervane::simplant {

using SteadyTime = std::chrono::steady_clock::time_point;

class PlcHalf;
class PlcProgram;

// The upstream half of the simulated plant: an MQTT client of the plant's broker, connected as
// `<clientId>-sim`, that plays the upstream system of every machine. On each connection it
// publishes each station's `Status` and its current `Data_ToPlc` (on the first also the
// `Data_FromPlc` form of 220 zeros), all retained with QoS 1. It offers the next block for the
// PLC `offerEvery` after the PLC acknowledged the last one (seen on the PLC half's datazsauf;
// on a plain timer for a station whose PLC program does not run here), and checks every block
// that arrives on `Data_FromPlc` against the block rule, counting it received or torn, the
// counters skipped as lost and the ones that came again or went back as duplicates.
class UpstreamHalf {
  public:
    // `plant` must use an MQTT server; `plc` is the PLC half in the same loop, or null. Notes
    // (a payload that is no block) go to `notes`.
    UpstreamHalf(const plant::Plant& plant, std::chrono::milliseconds offerEvery, Counts& counts,
                 PlcHalf* plc, std::ostream& notes);

    void addPollDescriptors(std::vector<pollfd>& descriptors) const;
    // Takes what the client library heard.
    void handle();
    // Connects, offers what is due; when the next thing is due.
    SteadyTime runTimers(SteadyTime now);

    // Publishes `status` as the station's `Status`; fails with a CommandError for a station
    // the plant does not have, or while there is no connection.
    void setStatus(const std::string& stationId, int status);

    // Disconnects from the broker.
    void stop() { link_.disconnect(); }

  private:
    struct Station {
        std::string statusTopic;
        std::string toPlcTopic;
        std::string fromPlcTopic;
        int status = 1;
        // The form and the first block went out (on the first connection, as a rule).
        bool started = false;
        // Its status and blocks went out on the current connection; until they have, each
        // timer round tries again, so that no station is left without them.
        bool announced = false;
        // The counter of the block offered last; 0 before the first.
        int offered = 0;
        // Null: offers on a plain timer.
        PlcProgram* program = nullptr;
        SteadyTime nextOffer{};
        bool awaitingAcknowledgement = false;
        // The counter of the last block taken from Data_FromPlc; 0 before the first.
        int lastReceived = 0;
        // The program under test came online again: its next block may repeat the last one.
        bool restarted = false;
        // The form published on the first connection came back: retained messages delivered
        // before it predate this run.
        bool formSeen = false;
    };

    void onConnected();
    // Publishes what a station needs on a new connection; fails as `publish` does.
    void announce(Station& station, SteadyTime now);
    // Announces every station not announced yet on this connection; a failure is noted and the
    // station tried again on the next round.
    void announceWaiting(SteadyTime now);
    void onMessage(const UpstreamLink::Event& message);
    void receiveBlock(Station& station, const UpstreamLink::Event& message);
    void offer(Station& station, SteadyTime now);
    Station& stationOf(const std::string& stationId);

    const std::chrono::milliseconds offerEvery_;
    Counts& counts_;
    std::ostream& notes_;
    UpstreamLink link_;
    // The `online` topic of the program under test (the plant's own client id).
    std::string controlOnlineTopic_;
    std::map<std::string, Station> stations_;
    // The station of each Data_FromPlc topic, so that a message finds its station at once.
    std::unordered_map<std::string, Station*> stationOfFromPlcTopic_;
};

}  // namespace mervane::simplant
