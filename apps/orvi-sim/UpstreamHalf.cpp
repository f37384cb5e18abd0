/*
 * Plays the upstream side of every station over MQTT within one poll loop. handle turns queued
 * link events into subscriptions, announcements and block checks; runTimers connects, retries
 * announcements and offers new blocks. Each Station keeps its counters across connections, while
 * `announced` starts afresh on each. Where a station's PLC program runs in the same process, the
 * two meet directly: its acknowledged counter releases the next offer here, and a block received
 * here starts the delay before its next one.
 */
#include "apps/orvi-sim/UpstreamHalf.h"

#include <algorithm>
#include <string>
#include <utility>

#include "apps/orvi-sim/PlcHalf.h"
#include "apps/orvi-sim/PlcProgram.h"
#include "backends/mqtt/Payload.h"
#include "backends/mqtt/PlantOptions.h"
#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"

namespace mervane::simplant {

using hosting::blockElement;
using hosting::counterDistance;
using hosting::LastCounter;
using hosting::nextCounter;

namespace {

// The plant's connection, as `<clientId>-sim`.
mqtt::MqttOptions simOptionsOf(const plant::ServerSection& server) {
    mqtt::MqttOptions options = mqtt::optionsOf(server);
    // A broker drops a connected client when another connects with the same id, so the suffix lets
    // the simulator and the program under test stay connected together.
    options.clientId += "-sim";
    return options;
}

// Element `k` of a decoded block when it is a whole number.
std::optional<std::int32_t> wholeElement(const Array& block, int k) {
    // `k` counts from the array's lower bound, which need not be 0.
    const Variant& element = block.at(block.lowerBound() + k);
    // An element of another type gives no value, which compares unequal to any number, so
    // receiveBlock counts such a block as torn.
    if (element.type() != VarType::Int16 && element.type() != VarType::Int32) {
        return std::nullopt;
    }
    return element.toInt32();
}

}  // namespace

UpstreamHalf::UpstreamHalf(const plant::Plant& plant, std::chrono::milliseconds offerEvery,
                           Counts& counts, PlcHalf* plc, std::ostream& notes)
    : offerEvery_(offerEvery),
      counts_(counts),
      notes_(notes),
      link_(simOptionsOf(*plant.server)),
      controlOnlineTopic_(plant.server->topicPrefix + "/clients/" + plant.server->clientId +
                          "/online") {
    for (const plant::Machine& machine : plant.machines) {
        const std::string base = plant.server->topicPrefix + "/" + machine.stationId + "/";
        // Entries of a std::map stay where they are as others are added, so the pointers kept in
        // stationOfFromPlcTopic_ remain valid.
        Station& station = stations_[machine.stationId];
        station.statusTopic = base + "Status";
        station.toPlcTopic = base + "Data_ToPlc";
        station.fromPlcTopic = base + "Data_FromPlc";
        stationOfFromPlcTopic_.emplace(station.fromPlcTopic, &station);
        station.program = plc == nullptr ? nullptr : plc->program(machine.stationId);
        if (station.program != nullptr) {
            // The program's first block still goes out on its timer; each later one waits until
            // receiveBlock has reported the one before.
            station.program->paceBySeenBlocks();
        }
    }
}

void UpstreamHalf::addPollDescriptors(std::vector<pollfd>& descriptors) const {
    descriptors.push_back({link_.wakeDescriptor(), POLLIN, 0});
}

void UpstreamHalf::handle() {
    for (const UpstreamLink::Event& event : link_.takeEvents()) {
        if (event.kind == UpstreamLink::Event::Kind::Connected) {
            onConnected();
        } else if (event.kind == UpstreamLink::Event::Kind::Message) {
            onMessage(event);
        }
    }
}

void UpstreamHalf::onConnected() {
    std::vector<std::string> topics{controlOnlineTopic_};
    for (auto& [id, station] : stations_) {
        topics.push_back(station.fromPlcTopic);
        station.announced = false;
    }
    try {
        // Subscribing comes before announcing, so that the form announce publishes returns as a
        // live message without the retained flag. receiveBlock sets formSeen only on such a
        // message.
        link_.subscribe(topics);
    } catch (const std::runtime_error& error) {
        // The connection went meanwhile: the next one subscribes again.
        notes_ << "orvi-sim: " << error.what() << std::endl;
        return;
    }
    announceWaiting(std::chrono::steady_clock::now());
}

void UpstreamHalf::announce(Station& station, SteadyTime now) {
    link_.publish(station.statusTopic, std::to_string(station.status));
    if (!station.started) {
        // Published as retained, the form replaces a block that an earlier run left on this topic.
        link_.publish(station.fromPlcTopic, hosting::blockText(0));
        offer(station, now);
        // Set only after both publishes went through: if one throws, the next round sends the
        // status, the form and the first block again.
        station.started = true;
    } else {
        // The broker may have lost its retained messages; the same block again is no new one
        // to the PLC.
        link_.publish(station.toPlcTopic, hosting::blockText(station.offered));
    }
    station.announced = true;
}

void UpstreamHalf::announceWaiting(SteadyTime now) {
    std::size_t failed = 0;
    std::string reason;
    for (auto& [id, station] : stations_) {
        if (station.announced || !link_.connected()) {
            continue;
        }
        try {
            announce(station, now);
        } catch (const std::runtime_error& error) {
            // Failures are summed up in one note with the last reason, so a dropped connection
            // does not write a line per station.
            ++failed;
            reason = error.what();
        }
    }
    if (failed > 0) {
        notes_ << "orvi-sim: " << failed
               << " stations not announced yet, tried again in a second: " << reason << std::endl;
    }
}

void UpstreamHalf::onMessage(const UpstreamLink::Event& message) {
    if (message.topic == controlOnlineTopic_) {
        // A retained "true" delivered on subscribing sets the flags as well, not only a fresh
        // start of the program under test.
        if (message.payload == "true") {
            for (auto& [id, station] : stations_) {
                station.restarted = true;
            }
        }
        return;
    }
    const auto station = stationOfFromPlcTopic_.find(message.topic);
    if (station != stationOfFromPlcTopic_.end()) {
        receiveBlock(*station->second, message);
    }
}

void UpstreamHalf::receiveBlock(Station& station, const UpstreamLink::Event& message) {
    std::optional<Array> block;
    try {
        const Variant value = mqtt::decodePayload(message.payload, {message.topic, link_.broker()});
        // A longer array is accepted and its extra elements are not looked at. A shorter one, or a
        // payload that does not decode, leaves `block` empty and is counted as torn below.
        if (value.isArray() && value.array().size() >= plant::BlockElements) {
            block = value.array();
        }
    } catch (const Failure&) {
    }
    const std::optional<std::int32_t> counter =
        block ? wholeElement(*block, 0) : std::optional<std::int32_t>();
    if (!counter || *counter < 0 || *counter > LastCounter) {
        notes_ << "orvi-sim: " << message.topic << ": a payload that is no block, counted torn"
               << std::endl;
        ++counts_.fromPlc.torn;
        return;
    }
    if (*counter == 0) {
        // Once a live form has set this it stays set, and retained blocks are then judged like
        // others.
        station.formSeen = station.formSeen || !message.retained;
        return;  // the form: no block yet
    }
    if (message.retained && !station.formSeen) {
        return;  // left on the broker by an earlier run
    }
    const bool repeatsLast = *counter == station.lastReceived;
    // The flag is used up by this block whether or not it repeats the last, so a further live
    // repeat counts as a duplicate.
    const bool restarted = std::exchange(station.restarted, false);
    // A retained copy on (re)subscribing, or the current block published once more by a
    // program under test that started again, is no new message.
    if (repeatsLast && (message.retained || restarted)) {
        return;
    }
    bool whole = true;
    for (int k = 1; k < plant::BlockElements; ++k) {
        whole = whole && wholeElement(*block, k) == blockElement(*counter, k);
    }
    ++(whole ? counts_.fromPlc.received : counts_.fromPlc.torn);
    if (station.lastReceived != 0) {
        const int distance = counterDistance(station.lastReceived, *counter);
        // With 10 received last, 13 gives distance 3 and adds 2 to lost; 10 again or 9 counts as a
        // duplicate.
        if (distance == 0 || distance > LastCounter / 2) {
            ++counts_.fromPlc.duplicate;
        } else if (distance > 1) {
            counts_.fromPlc.lost += distance - 1;
        }
    }
    // A torn block with a valid counter also moves the sequence on and is reported to the program,
    // so damaged contents do not stall the exchange.
    station.lastReceived = *counter;
    if (station.program != nullptr) {
        station.program->blockSeen(*counter, std::chrono::steady_clock::now());
    }
}

void UpstreamHalf::offer(Station& station, SteadyTime now) {
    const int counter = nextCounter(station.offered);
    link_.publish(station.toPlcTopic, hosting::blockText(counter));
    // Stored only after the publish was accepted: when it throws, the next try offers the same
    // counter and no gap appears.
    station.offered = counter;
    ++counts_.toPlc.offered;
    // A station without a program here has no acknowledgement to read, so its next offer depends
    // on the time alone.
    station.awaitingAcknowledgement = station.program != nullptr;
    station.nextOffer = now + offerEvery_;
}

SteadyTime UpstreamHalf::runTimers(SteadyTime now) {
    // A second ahead at most, which is also the beat on which stations left unannounced are tried
    // again.
    SteadyTime next = now + std::chrono::seconds(1);
    if (const auto attempt = link_.connectIfDue(now)) {
        next = std::min(next, *attempt);
    }
    if (!link_.connected()) {
        return next;
    }
    announceWaiting(now);
    for (auto& [id, station] : stations_) {
        if (!station.started) {
            continue;
        }
        if (station.awaitingAcknowledgement) {
            if (station.program->acknowledged() != station.offered) {
                // No due time is added for a station still waiting: an acknowledgement comes from
                // the PLC side, not from the clock. Until then no further block is offered, so
                // none overwrites one the PLC has yet to take.
                continue;
            }
            station.awaitingAcknowledgement = false;
            // The delay runs from the round that noticed the acknowledgement and replaces the time
            // set in offer.
            station.nextOffer = now + offerEvery_;
        }
        if (now >= station.nextOffer) {
            try {
                offer(station, now);
            } catch (const std::runtime_error& error) {
                notes_ << "orvi-sim: " << error.what() << std::endl;
                // Without this delay the station would stay due and the loop would retry at once,
                // over and over.
                station.nextOffer = now + std::chrono::seconds(1);
            }
        }
        next = std::min(next, station.nextOffer);
    }
    return next;
}

UpstreamHalf::Station& UpstreamHalf::stationOf(const std::string& stationId) {
    const auto found = stations_.find(stationId);
    if (found == stations_.end()) {
        throw CommandError("no station " + stationId + " in the plant");
    }
    return found->second;
}

void UpstreamHalf::setStatus(const std::string& stationId, int status) {
    Station& station = stationOf(stationId);
    if (!link_.connected()) {
        throw CommandError("no connection to " + link_.broker() + " right now");
    }
    // The status is stored only after the publish was accepted, so a failed command leaves the old
    // one. The stored value is what announce sends on the next connection.
    link_.publish(station.statusTopic, std::to_string(status));
    station.status = status;
}

}  // namespace mervane::simplant
