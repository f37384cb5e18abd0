// Notification latency over MQTT: from the upstream's publish of a 220-element block to the
// control having it (its Notify ran on the control's thread and its read gave the block),
// against a raw Paho round trip of the same payload (publish to a plain subscriber's callback,
// handed to a waiting thread). Both run interleaved in every iteration on one private mosquitto
// with TCP no-delay set (without it the first messages stall about 40 ms); the counters give the
// median and p99 of each in microseconds and the ratio of the medians.

#include <benchmark/benchmark.h>

#include <mqtt/async_client.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "backends/mqtt/MqttServer.h"
#include "base/TaskQueue.h"
#include "hosting/simulation/BlockRule.h"
#include "mqtt/MqttTestBackend.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ToPlc = "Alpha_Orvi_1\\Data_ToPlc";

// A plain Paho client, connected.
std::unique_ptr<::mqtt::async_client> rawClient(const std::string& uri, const std::string& id) {
    auto client = std::make_unique<::mqtt::async_client>(uri, id);
    ::mqtt::connect_options options;
    options.set_clean_session(true);
    options.set_keep_alive_interval(5s);
    client->connect(options)->wait();
    return client;
}

// The raw subscriber: its callback hands each message to the waiting thread.
struct RawSubscriber {
    std::mutex mutex;
    std::condition_variable arrived;
    std::string last;

    void waitFor(const std::string& payload) {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, 5s, [&] { return last == payload; })) {
            throw std::runtime_error("raw message lost");
        }
    }
};

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

void BM_NotifyLatency(benchmark::State& state) {
    testing::MqttTestBroker broker;
    testing::MqttTestBackend backend(broker);
    if (!backend.waitConnected()) {
        state.SkipWithError("the backend did not connect");
        return;
    }
    const std::string topic = backend.topicOf(ToPlc);
    const std::string rawTopic = "bench/raw";
    auto upstream = rawClient(broker.uri(), "bench-upstream");
    auto plain = rawClient(broker.uri(), "bench-plain");
    RawSubscriber subscriber;
    plain->set_message_callback([&](::mqtt::const_message_ptr message) {
        {
            const std::lock_guard lock(subscriber.mutex);
            subscriber.last = message->to_string();
        }
        subscriber.arrived.notify_all();
    });
    plain->subscribe(rawTopic, 1)->wait();

    TaskQueue controlThread;
    bool notified = false;
    const auto access = backend.server().CreateDataAccess(
        [&](const std::string&) { notified = true; }, controlThread);
    upstream->publish(topic, hosting::blockText(0), 1, true)->wait();
    access->AddNotify(ToPlc);
    access->ValueWithTimeout(ToPlc, 2);

    std::vector<double> viaBackend;
    std::vector<double> raw;
    // Each round measures one way; the order alternates so that neither always runs second.
    const auto throughBackend = [&](const std::string& payload, int counter) {
        notified = false;
        const auto start = Clock::now();
        upstream->publish(topic, payload, 1, true);
        const auto deadline = start + 5s;
        while (!notified && Clock::now() < deadline) {
            controlThread.waitAndRun(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        }
        const Variant block = access->ValueWithTimeout(ToPlc, 2);
        viaBackend.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return notified && block.array().at(0).toInt32() == counter;
    };
    const auto throughRawClient = [&](const std::string& payload) {
        const auto start = Clock::now();
        upstream->publish(rawTopic, payload, 1, true);
        subscriber.waitFor(payload);
        raw.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    };
    int counter = 0;
    for (auto _ : state) {
        counter = counter % 32767 + 1;
        const std::string payload = hosting::blockText(counter);
        if (counter % 2 == 0) {
            throughRawClient(payload);
        }
        if (!throughBackend(payload, counter)) {
            state.SkipWithError("the backend lost a block");
            return;
        }
        if (counter % 2 == 1) {
            throughRawClient(payload);
        }
    }
    const double backendMedian = percentile(viaBackend, 0.5);
    const double rawMedian = percentile(raw, 0.5);
    state.counters["backend_p50_us"] = backendMedian;
    state.counters["backend_p99_us"] = percentile(viaBackend, 0.99);
    state.counters["raw_p50_us"] = rawMedian;
    state.counters["raw_p99_us"] = percentile(raw, 0.99);
    state.counters["ratio_p50"] = backendMedian / rawMedian;
    plain->disconnect()->wait();
    upstream->disconnect()->wait();
}
BENCHMARK(BM_NotifyLatency)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace mervane

BENCHMARK_MAIN();
