// A 220-element block written and read through the Modbus PLC port, side by side with the same
// requests made by plain libmodbus calls on ready register arrays (no conversion to or from a
// value), against one loopback server: orvi-sim's server in a thread of this process. Run from
// the release build: build/release/bin/modbus_benchmark.
//
// Through the port a write is two requests (97 + 123 registers, element 0's last) and a read
// three (125 + 95 registers, then element 0 again); the plain calls make exactly those.

#include <benchmark/benchmark.h>
#include <modbus.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "apps/orvi-sim/ModbusServer.h"
#include "backends/modbus/ModbusPlc.h"
#include "hosting/simulation/BlockRule.h"
#include "support/FreePort.h"

namespace {

using namespace mervane;

constexpr int BlockAddress = 10;
using hosting::BlockElements;

plant::Tag blockTag() {
    return plant::Tag{.name = "Ch1.Bench_T_orvi<.mBench_orvi_datazs1>",
                      .endpoint = "line1",
                      .address = BlockAddress,
                      .count = BlockElements,
                      .type = plant::TagType::Int16,
                      .line = 2};
}

// The server, serving in its own thread for as long as the object lives.
class LoopbackServer {
  public:
    LoopbackServer() : server_("127.0.0.1", port, poller_) {
        server_.bank(1).cover(blockTag());
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{poller_.descriptor(), POLLIN, 0};
                ::poll(&ready, 1, 50);
                poller_.dispatch(std::chrono::steady_clock::now());
            }
        });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
    }

    const int port = testing::freeLoopbackPort();

  private:
    simplant::EventPoller poller_;
    simplant::ModbusServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LoopbackServer& server() {
    static LoopbackServer instance;
    return instance;
}

modbus::ModbusPlc& port() {
    static const plant::PlcSection section = [] {
        plant::PlcSection plc;
        plc.kind = plant::PlcSection::Kind::Modbus;
        plc.endpoints["line1"] = plant::Endpoint{
            .name = "line1", .host = "127.0.0.1", .port = server().port, .timeoutMs = 1000};
        plc.tags.push_back(blockTag());
        return plc;
    }();
    static modbus::ModbusPlc instance(section);
    return instance;
}

modbus_t* raw() {
    static modbus_t* context = [] {
        modbus_t* made = modbus_new_tcp("127.0.0.1", server().port);
        modbus_set_slave(made, 1);
        modbus_set_response_timeout(made, 1, 0);
        if (modbus_connect(made) != 0) {
            throw std::runtime_error("the plain client cannot connect");
        }
        return made;
    }();
    return context;
}

std::vector<std::uint16_t> registersOf(const Variant& value) {
    std::vector<std::uint16_t> registers;
    for (const Variant& element : value.array().elements()) {
        registers.push_back(static_cast<std::uint16_t>(element.toInt16().value()));
    }
    return registers;
}

void check(bool succeeded, benchmark::State& state) {
    if (!succeeded) {
        state.SkipWithError("a request failed");
    }
}

// The plain requests of one write: registers 123..219 first, then 0..122.
bool rawWrite(const std::vector<std::uint16_t>& registers) {
    return modbus_write_registers(raw(), BlockAddress + 123, 97, registers.data() + 123) == 97 &&
           modbus_write_registers(raw(), BlockAddress, 123, registers.data()) == 123;
}

// The plain requests of one read: 0..124, 125..219, then element 0 again.
bool rawRead(std::vector<std::uint16_t>& registers) {
    std::uint16_t head = 0;
    return modbus_read_registers(raw(), BlockAddress, 125, registers.data()) == 125 &&
           modbus_read_registers(raw(), BlockAddress + 125, 95, registers.data() + 125) == 95 &&
           modbus_read_registers(raw(), BlockAddress, 1, &head) == 1 && head == registers[0];
}

// The requests of one iteration, and the real time per request (seconds, shown with a prefix:
// "25u" is 25 µs).
void perRequest(benchmark::State& state, int requests) {
    state.counters["requests"] = requests;
    state.counters["per_request"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * requests,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PortWrite(benchmark::State& state) {
    const Variant value = hosting::block(1);
    for (auto _ : state) {
        port().WriteValue(blockTag().name, value);
    }
    perRequest(state, 2);
}

void RawWrite(benchmark::State& state) {
    const std::vector<std::uint16_t> registers = registersOf(hosting::block(1));
    for (auto _ : state) {
        check(rawWrite(registers), state);
    }
    perRequest(state, 2);
}

void PortRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(port().ReadValue(blockTag().name));
    }
    perRequest(state, 3);
}

void RawRead(benchmark::State& state) {
    std::vector<std::uint16_t> registers(BlockElements);
    for (auto _ : state) {
        check(rawRead(registers), state);
    }
    perRequest(state, 3);
}

void PortWriteRead(benchmark::State& state) {
    const Variant value = hosting::block(1);
    for (auto _ : state) {
        port().WriteValue(blockTag().name, value);
        benchmark::DoNotOptimize(port().ReadValue(blockTag().name));
    }
    perRequest(state, 5);
}

void RawWriteRead(benchmark::State& state) {
    const std::vector<std::uint16_t> written = registersOf(hosting::block(1));
    std::vector<std::uint16_t> registers(BlockElements);
    for (auto _ : state) {
        check(rawWrite(written) && rawRead(registers), state);
    }
    perRequest(state, 5);
}

// The port's own work without the network: a block's value to registers and back.
void Conversion(benchmark::State& state) {
    const Variant value = hosting::block(1);
    for (auto _ : state) {
        const std::vector<std::uint16_t> registers =
            modbus::encode(blockTag(), plant::WordOrder::HighFirst, value);
        benchmark::DoNotOptimize(
            modbus::decode(blockTag(), plant::WordOrder::HighFirst, registers));
    }
}

BENCHMARK(Conversion);
BENCHMARK(PortWrite)->UseRealTime();
BENCHMARK(RawWrite)->UseRealTime();
BENCHMARK(PortRead)->UseRealTime();
BENCHMARK(RawRead)->UseRealTime();
BENCHMARK(PortWriteRead)->UseRealTime();
BENCHMARK(RawWriteRead)->UseRealTime();

}  // namespace

// The run interleaves repetitions of the benchmarks in random order, so that a change of load
// on the machine falls on both sides alike; the flags given on the command line come after
// these defaults and win.
int main(int argc, char** argv) {
    std::vector<char*> arguments{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=20",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (std::string& flag : defaults) {
        arguments.push_back(flag.data());
    }
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
