#include <gtest/gtest.h>

#include "backends/sim/SimBackend.h"
#include "hosting/simulation/BlockRule.h"
#include "hosting/simulation/SimulatedPlant.h"

namespace mervane::hosting {
namespace {

// Two stations on the simulated server and PLC; a new upstream block every 4 cycles, the PLC
// acknowledging 2 cycles after a block arrived and offering its own every 4 cycles.
class SimulatedPlantTest : public ::testing::Test {
  protected:
    std::optional<int> plcCounter(std::size_t station, std::string StationVariables::*name) {
        return counterValue(backend.plc.value(stations[station].*name));
    }
    std::optional<int> offered(std::size_t station) {
        return blockCounter(backend.server.value(stations[station].toPlc));
    }
    void cycles(SimulatedPlant& plant, int count) {
        for (int i = 0; i < count; ++i) {
            plant.cycle();
        }
    }

    sim::SimBackend backend;
    std::vector<StationVariables> stations{stationVariables("M", 1), stationVariables("N", 2)};
    SimulatedTiming timing{250, 4, 2, 4};
    SimulatedPlant plant{&backend.server, &backend.plc, stations, timing};
};

TEST_F(SimulatedPlantTest, PreparedStationsHoldEmptyBlocksAndCountersZero) {
    plant.prepare();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        EXPECT_EQ(offered(i), 0);
        EXPECT_EQ(blockCounter(backend.server.value(stations[i].fromPlc)), 0);
        EXPECT_EQ(blockCounter(backend.plc.value(stations[i].datazs)), 0);
        EXPECT_EQ(blockCounter(backend.plc.value(stations[i].datavs)), 0);
        EXPECT_EQ(plcCounter(i, &StationVariables::datazsauf), 0);
        EXPECT_EQ(plcCounter(i, &StationVariables::datavsauf), 0);
        EXPECT_EQ(plcCounter(i, &StationVariables::zustand), 0);
    }
}

TEST_F(SimulatedPlantTest, UpstreamOffersEveryStationARuleBlockAtOnceAndEveryPeriod) {
    plant.prepare();
    plant.cycle();
    EXPECT_EQ(*backend.server.value(stations[0].toPlc), block(1));
    EXPECT_EQ(*backend.server.value(stations[1].toPlc), block(1));
    cycles(plant, 3);
    EXPECT_EQ(offered(0), 1);
    plant.cycle();
    EXPECT_EQ(offered(0), 2);
    EXPECT_EQ(offered(1), 2);
}

struct Acknowledgement {
    int afterCycles;
};

class AcknowledgementTest : public SimulatedPlantTest,
                            public ::testing::WithParamInterface<Acknowledgement> {};

// A block the control wrote is acknowledged that many cycles after it arrived, once.
TEST_P(AcknowledgementTest, ComesTheGivenNumberOfCyclesAfterTheBlock) {
    const int after = GetParam().afterCycles;
    SimulatedPlant delayed{nullptr, &backend.plc, stations, {250, 4, after, 100}};
    delayed.prepare();
    delayed.cycle();
    backend.plc.setValue(stations[0].datazs, block(9));
    cycles(delayed, after - 1);
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 0);
    delayed.cycle();
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 9);
    EXPECT_EQ(plcCounter(1, &StationVariables::datazsauf), 0) << "the other station got none";
    // The next block waits its own delay again.
    backend.plc.setValue(stations[0].datazs, block(10));
    cycles(delayed, after - 1);
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 9);
    delayed.cycle();
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 10);
}

INSTANTIATE_TEST_SUITE_P(Delays, AcknowledgementTest,
                         ::testing::Values(Acknowledgement{1}, Acknowledgement{2},
                                           Acknowledgement{4}));

struct Production {
    int everyCycles;
    // The counter of the PLC's own block after each of the first cycles.
    std::vector<int> counters;
};

class ProductionTest : public SimulatedPlantTest,
                       public ::testing::WithParamInterface<Production> {};

// The PLC offers a block of its own every period, the first half a period in: the rule's block
// in datavs first, its counter in datavsauf.
TEST_P(ProductionTest, OffersItsOwnBlocksHalfAPeriodInThenEveryPeriod) {
    SimulatedPlant producing{nullptr, &backend.plc, stations, {250, 4, 2, GetParam().everyCycles}};
    producing.prepare();
    for (std::size_t i = 0; i < GetParam().counters.size(); ++i) {
        producing.cycle();
        const int counter = GetParam().counters[i];
        EXPECT_EQ(plcCounter(1, &StationVariables::datavsauf), counter) << "after cycle " << i + 1;
        EXPECT_EQ(*backend.plc.value(stations[1].datavs), block(counter));
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, ProductionTest,
                         ::testing::Values(Production{1, {1, 2, 3}},
                                           Production{4, {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3}},
                                           Production{5, {0, 0, 1, 1, 1, 1, 1, 2}}));

TEST_F(SimulatedPlantTest, AStoppedStationsProgramDoesNothingUntilItRunsAgain) {
    plant.prepare();
    plant.plcProgram()->setRunning(0, false);
    backend.plc.setValue(stations[0].datazs, block(9));
    backend.plc.setValue(stations[1].datazs, block(9));
    cycles(plant, 8);
    EXPECT_FALSE(plant.plcProgram()->running(0));
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 0);
    EXPECT_EQ(plcCounter(0, &StationVariables::datavsauf), 0);
    EXPECT_EQ(plcCounter(1, &StationVariables::datazsauf), 9);
    EXPECT_EQ(plcCounter(1, &StationVariables::datavsauf), 2);
    EXPECT_EQ(offered(0), 2) << "the upstream is no PLC program and goes on";
    plant.plcProgram()->setRunning(0, true);
    cycles(plant, 2);
    EXPECT_EQ(plcCounter(0, &StationVariables::datazsauf), 9);
}

TEST_F(SimulatedPlantTest, AMissingHalfIsLeftToTheRealTransport) {
    SimulatedPlant plcOnly{nullptr, &backend.plc, stations, timing};
    plcOnly.prepare();
    cycles(plcOnly, 3);
    EXPECT_FALSE(backend.server.value(stations[0].toPlc));
    EXPECT_FALSE(backend.server.value(stations[0].fromPlc));
    EXPECT_EQ(plcCounter(0, &StationVariables::datavsauf), 1);

    sim::SimBackend other;
    SimulatedPlant serverOnly{&other.server, nullptr, stations, timing};
    serverOnly.prepare();
    cycles(serverOnly, 3);
    EXPECT_EQ(blockCounter(other.server.value(stations[0].toPlc)), 1);
    EXPECT_FALSE(other.plc.value(stations[0].datazs));
    EXPECT_EQ(serverOnly.plcProgram(), nullptr);
}

}  // namespace
}  // namespace mervane::hosting
