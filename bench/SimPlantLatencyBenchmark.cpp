// Notification latency of the whole plant on the real protocols: from the upstream's publish of a
// new 220-element block on Data_ToPlc (orvi-sim's upstream client) to the block written to the
// PLC by the control (seen by orvi-sim's PLC program on its Modbus server), against the raw
// protocols doing the same: a plain Paho subscriber of the same payload that writes the block
// with libmodbus straight away (two requests, the head last, as the control's backend splits
// it), and the same raw path reading the PLC's acknowledged counter first, as the handshake needs
// before a write. All run interleaved in every iteration on one private mosquitto with TCP
// no-delay set; the counters give the median and p99 of each in microseconds and the ratio of
// the medians of the control and the raw path.
//
// The control (machine Alpha 1, unit 1) runs on this thread on the MQTT and Modbus backends;
// the raw path writes machine Beta 2's block (unit 2) on the same server, whose loop runs on a
// thread of its own with both machines' PLC programs.

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <mqtt/async_client.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "World.h"
#include "apps/orvi-sim/PlcHalf.h"
#include "apps/orvi-sim/UpstreamLink.h"
#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/MqttServer.h"
#include "control/Orvi.h"
#include "hosting/simulation/BlockRule.h"
#include "modbus/SimPlantFolder.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ToPlcTopic = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string RawTopic = "bench/raw";
// The raw path that also reads the PLC's acknowledged counter before it writes, as the
// handshake needs.
const std::string RawHandshakeTopic = "bench/raw-handshake";
constexpr int MaxWrite = 123;
constexpr int BetaDatazs = 10;
constexpr int BetaDatazsauf = 230;

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// orvi-sim's PLC half on a thread of its own; tells when a machine's program acknowledged a
// counter, with the time it saw the block.
class PlcThread {
  public:
    PlcThread(const plant::Plant& plant, simplant::Counts& counts)
        : half_(plant, std::chrono::hours(24), counts),
          alpha_(half_.program("Alpha_Orvi_1")),
          beta_(half_.program("Beta_Orvi_2")),
          thread_([this] { run(); }) {}
    ~PlcThread() {
        stop_ = true;
        thread_.join();
    }

    // The time the program of `alpha` (else Beta) acknowledged `counter`, waiting up to `bound`.
    std::optional<Clock::time_point> acknowledged(bool alpha, int counter,
                                                  Clock::duration bound = 5s) {
        std::unique_lock lock(mutex_);
        const Seen& seen = alpha ? alphaSeen_ : betaSeen_;
        if (!changed_.wait_for(lock, bound, [&] { return seen.counter == counter; })) {
            return std::nullopt;
        }
        return seen.at;
    }

  private:
    struct Seen {
        int counter = 0;
        Clock::time_point at;
    };

    void run() {
        while (!stop_) {
            std::vector<pollfd> descriptors;
            half_.addPollDescriptors(descriptors);
            ::poll(descriptors.data(), descriptors.size(), 5);
            half_.handle(descriptors, Clock::now());
            const auto now = Clock::now();
            const std::lock_guard lock(mutex_);
            for (auto [program, seen] : {std::pair{alpha_, &alphaSeen_}, {beta_, &betaSeen_}}) {
                if (program->acknowledged() != seen->counter) {
                    *seen = {program->acknowledged(), now};
                    changed_.notify_all();
                }
            }
        }
    }

    simplant::PlcHalf half_;
    simplant::PlcProgram* alpha_;
    simplant::PlcProgram* beta_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Seen alphaSeen_;
    Seen betaSeen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// orvi-sim's upstream client, connected.
std::unique_ptr<simplant::UpstreamLink> upstreamOn(const std::string& broker) {
    mqtt::MqttOptions options;
    options.broker = broker;
    options.clientId = "panel-sim";
    auto link = std::make_unique<simplant::UpstreamLink>(options);
    const auto deadline = Clock::now() + 10s;
    while (!link->connected() && Clock::now() < deadline) {
        link->connectIfDue(Clock::now());
        pollfd wake{link->wakeDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 50);
        link->takeEvents();
    }
    return link;
}

// The raw path: a plain subscriber that writes each block it gets to Beta's datazs (on the
// handshake topic after reading Beta's datazsauf).
class RawWriter {
  public:
    RawWriter(const std::string& broker, int port)
        : client_(broker, "bench-raw"), modbus_(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_slave(modbus_, 2);
        if (modbus_connect(modbus_) != 0) {
            throw std::runtime_error("the raw Modbus client cannot connect");
        }
        ::mqtt::connect_options options;
        options.set_clean_session(true);
        options.set_keep_alive_interval(5s);
        client_.set_message_callback([this](::mqtt::const_message_ptr message) {
            if (message->get_topic() == RawHandshakeTopic) {
                std::uint16_t acknowledged = 0;
                modbus_read_registers(modbus_, BetaDatazsauf, 1, &acknowledged);
            }
            write(registersOf(message->to_string()));
        });
        client_.connect(options)->wait();
        client_.subscribe(RawTopic, 1)->wait();
        client_.subscribe(RawHandshakeTopic, 1)->wait();
    }
    ~RawWriter() {
        client_.disconnect()->wait();
        modbus_close(modbus_);
        modbus_free(modbus_);
    }

  private:
    // The elements of a JSON array of integers, as plainly as a raw client would take them.
    static std::vector<std::uint16_t> registersOf(const std::string& payload) {
        std::vector<std::uint16_t> registers;
        const char* at = payload.c_str() + 1;
        while (*at != '\0' && *at != ']') {
            char* end = nullptr;
            registers.push_back(static_cast<std::uint16_t>(std::strtol(at, &end, 10)));
            at = *end == ',' ? end + 1 : end;
        }
        return registers;
    }

    void write(const std::vector<std::uint16_t>& block) {
        const int rest = static_cast<int>(block.size()) - MaxWrite;
        modbus_write_registers(modbus_, BetaDatazs + MaxWrite, rest, block.data() + MaxWrite);
        modbus_write_registers(modbus_, BetaDatazs, MaxWrite, block.data());
    }

    ::mqtt::async_client client_;
    modbus_t* modbus_;
};

void BM_PlantNotifyLatency(benchmark::State& state) {
    testing::MqttTestBroker broker;
    modbus::test::SimPlantFolder folder;
    const plant::Plant plant = plant::loadPlant(folder.plant());
    simplant::Counts counts;
    PlcThread plcThread(plant, counts);
    auto upstream = upstreamOn(broker.uri());
    if (!upstream->connected()) {
        state.SkipWithError("the upstream client did not connect");
        return;
    }
    upstream->publish("mervane/Alpha_Orvi_1/Status", "1");
    upstream->publish("mervane/Alpha_Orvi_1/Data_FromPlc", hosting::blockText(0));
    upstream->publish(ToPlcTopic, hosting::blockText(1));
    RawWriter raw(broker.uri(), folder.port);

    mqtt::MqttOptions options;
    options.broker = broker.uri();
    options.clientId = "panel";
    mqtt::MqttServer server(std::make_shared<mqtt::MqttSession>(options));
    modbus::ModbusPlc plc(*plant.plc);
    script::World world;
    Orvi orvi(OrviServices{world.site, server, plc, world.clock, world.viewer, world.executor,
                           world.library.path(), "Mervane"});
    Int16 number(1);
    Int16 current(1);
    std::string designation = "Alpha";
    orvi.Init(number, current, designation, false);
    // Passes until the control exchanges: the first block taken by the PLC.
    for (int pass = 0; pass < 60 && !plcThread.acknowledged(true, 1, 50ms); ++pass) {
        world.clock.advanceSeconds(1);
        world.executor.runPending();
        if (world.site.timer().Enabled()) {
            orvi.Timer_Timer();
        }
    }
    if (!plcThread.acknowledged(true, 1)) {
        state.SkipWithError("the control did not reach the exchange");
        return;
    }

    std::vector<double> viaControl;
    std::vector<double> rawWay;
    std::vector<double> rawHandshake;
    const auto micros = [](Clock::duration span) {
        return std::chrono::duration<double, std::micro>(span).count();
    };
    const auto throughControl = [&](int counter) {
        const std::string payload = hosting::blockText(counter);
        const auto start = Clock::now();
        upstream->publish(ToPlcTopic, payload);
        std::optional<Clock::time_point> seen;
        const auto deadline = start + 5s;
        while (!(seen = plcThread.acknowledged(true, counter, 0s)) && Clock::now() < deadline) {
            world.executor.waitAndRun(1ms);
        }
        if (seen) {
            viaControl.push_back(micros(*seen - start));
        }
        return seen.has_value();
    };
    const auto throughRawProtocols = [&](int counter, const std::string& topic,
                                         std::vector<double>& samples) {
        const auto start = Clock::now();
        upstream->publish(topic, hosting::blockText(counter));
        const auto seen = plcThread.acknowledged(false, counter);
        if (seen) {
            samples.push_back(micros(*seen - start));
        }
        return seen.has_value();
    };
    // Each iteration takes the three ways, in an order that turns, so that none always runs
    // first; the raw ways write counters of their own.
    const std::vector<std::function<bool(int)>> ways{
        [&](int counter) { return throughControl(counter); },
        [&](int counter) { return throughRawProtocols(counter, RawTopic, rawWay); },
        [&](int counter) { return throughRawProtocols(counter, RawHandshakeTopic, rawHandshake); },
    };
    int counter = 1;
    int rawCounter = 0;
    int turn = 0;
    for (auto _ : state) {
        counter = hosting::nextCounter(counter);
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const std::size_t way = (i + static_cast<std::size_t>(turn)) % ways.size();
            const int written =
                way == 0 ? counter : (rawCounter = hosting::nextCounter(rawCounter));
            if (!ways[way](written)) {
                state.SkipWithError(
                    ("block " + std::to_string(written) + " did not arrive").c_str());
                return;
            }
        }
        turn = (turn + 1) % static_cast<int>(ways.size());
    }
    bool terminate = true;
    orvi.Terminate(terminate);
    const double controlMedian = percentile(viaControl, 0.5);
    const double rawMedian = percentile(rawWay, 0.5);
    state.counters["control_p50_us"] = controlMedian;
    state.counters["control_p99_us"] = percentile(viaControl, 0.99);
    state.counters["raw_p50_us"] = rawMedian;
    state.counters["raw_p99_us"] = percentile(rawWay, 0.99);
    state.counters["raw_handshake_p50_us"] = percentile(rawHandshake, 0.5);
    state.counters["raw_handshake_p99_us"] = percentile(rawHandshake, 0.99);
    state.counters["ratio_p50"] = controlMedian / rawMedian;
    state.counters["torn"] = static_cast<double>(counts.toPlc.torn);
}
BENCHMARK(BM_PlantNotifyLatency)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace mervane

BENCHMARK_MAIN();
