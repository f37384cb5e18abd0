// One data step's exchange work against the least any exchange of these blocks must do. The
// exchange is the complete transfer to the PLC ("All" while everything is due) and the transfer
// from the PLC of a block whose counter changed, with blocks of 220 elements; the plain loop
// makes the same reads of the simulated server and PLC, the same element copies and the same
// writes. Both run interleaved in every iteration; the counters give their mean times and the
// ratio exchange/plain.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "World.h"
#include "backends/sim/SimBackend.h"
#include "base/TaskQueue.h"
#include "control/Orvi.h"
#include "exchange/Exchange.h"

namespace mervane {
namespace {

// A 220-element block whose head carries `counter`, every element set.
Variant block(int counter) {
    Array elements(VarType::Int16, 0, 219);
    elements.set(0, Int16(static_cast<std::int16_t>(counter)));
    for (int k = 1; k < 220; ++k) {
        elements.set(k, Int16(static_cast<std::int16_t>(k)));
    }
    return elements;
}

// The working record and the data block of machine 2, Alpha, as `Init` leaves them (log level
// 0, the settings file being absent), for a control that is exchanging.
struct Machine {
    Machine() {
        Orvi orvi(world.services());
        Int16 number = 2;
        Int16 current = 2;
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, true);
        state = orvi.interfaceState();
        blocks = orvi.dataBlocks();
        state.State = 1;
    }

    script::World world;
    InterfaceState state;
    DataBlockTable blocks;
};

// A simulated server and PLC, without observer, offering new blocks in both directions.
struct Backend {
    explicit Backend(const DataBlock& entry) : entry(entry) {
        sim.server.setValue(entry.PathFromPlc, block(0));
        sim.server.setValue(entry.PathToPlc, block(4));
        sim.plc.setValue(entry.NameDatazs, block(0));
        sim.plc.setValue(entry.NameDatazsauf, Int16(4));
        sim.plc.setValue(entry.NameDatavs, block(7));
        sim.plc.setValue(entry.NameDatavsauf, Int16(7));
        dataAccess = sim.server.CreateDataAccess({}, events);
    }

    const DataBlock& entry;
    sim::SimBackend sim;
    // No notification is raised in the benchmark; nothing runs this queue.
    TaskQueue events;
    std::shared_ptr<DataAccess> dataAccess;
};

// The exchange of one data step right after a new connection. The lines carry no text key, so
// the language is never asked.
void dataStep(Machine& machine, Backend& backend) {
    machine.state.SendAllPending = true;
    machine.state.LastOrderCounter(1) = 0;
    DatenVarutoPLC("All", backend.dataAccess.get(), machine.state, machine.blocks, nullptr,
                   "Orvi.Timer_Timer");
    DatenPLCtoVaru(backend.dataAccess.get(), machine.state, machine.blocks, nullptr,
                   "Orvi.Timer_Timer");
}

void copyAll(const Variant& source, Variant& target) {
    for (long long k = 0; k <= source.array().upperBound(); ++k) {
        target.array().set(k, source.array().at(k));
    }
}

// The same reads, copies and writes without traps, checks, lines or log.
void plainDataStep(Backend& backend, Int16 timeOut) {
    const DataBlock& entry = backend.entry;
    DataAccess& server = *backend.dataAccess;
    PlcVariableAccess& plc = backend.sim.plc;
    Variant fromPlc = server.ValueWithTimeout(entry.PathFromPlc, timeOut);
    Variant datavs = plc.ReadValue(entry.NameDatavs);
    Variant datazs = plc.ReadValue(entry.NameDatazs);
    const Variant toPlc = server.ValueWithTimeout(entry.PathToPlc, timeOut);
    benchmark::DoNotOptimize(plc.ReadValue(entry.NameDatazsauf));
    copyAll(toPlc, datazs);
    plc.WriteValue(entry.NameDatazs, datazs);
    benchmark::DoNotOptimize(plc.ReadValue(entry.NameDatavsauf));
    datavs = plc.ReadValue(entry.NameDatavs);
    copyAll(datavs, fromPlc);
    server.SetValueWithTimeout(entry.PathFromPlc, timeOut, fromPlc);
}

void ExchangeBesidePlainLoop(benchmark::State& run) {
    Machine machine;
    const DataBlock& entry = machine.blocks(1);
    Backend exchangeBackend(entry);
    machine.state.Plc = &exchangeBackend.sim.plc;
    Backend plainBackend(entry);

    using Clock = std::chrono::steady_clock;
    Clock::duration exchange{};
    Clock::duration plain{};
    for (auto _ : run) {
        const auto start = Clock::now();
        dataStep(machine, exchangeBackend);
        const auto between = Clock::now();
        plainDataStep(plainBackend, machine.state.TimerTimeOut);
        const auto end = Clock::now();
        exchange += between - start;
        plain += end - between;
    }

    const auto sameOn = [&](auto side, const std::string& name) {
        return (exchangeBackend.sim.*side).value(name) == (plainBackend.sim.*side).value(name);
    };
    if (machine.state.State != 1 || !sameOn(&sim::SimBackend::server, entry.PathFromPlc) ||
        !sameOn(&sim::SimBackend::plc, entry.NameDatazs)) {
        run.SkipWithError("the exchange and the plain loop did not do the same work");
        return;
    }
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(run.iterations());
    };
    run.counters["exchange_us"] = microseconds(exchange);
    run.counters["plain_us"] = microseconds(plain);
    run.counters["ratio"] = microseconds(exchange) / microseconds(plain);
}

BENCHMARK(ExchangeBesidePlainLoop)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace mervane

BENCHMARK_MAIN();
