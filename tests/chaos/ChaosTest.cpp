// The gateway with orvi-sim (both halves) on a private broker that keeps its retained messages,
// through a dead PLC endpoint, a broker restart and a station in error: afterwards every station
// exchanges again without a restart, and no block was lost, torn or taken twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <sstream>
#include <thread>

#include "sim-plant/BrokerPlant.h"
#include "support/ChildProcess.h"
#include "support/PeerProcess.h"

namespace mervane::chaos {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> Stations{"Alpha_Orvi_1", "Beta_Orvi_2"};

// The gateway's station lines as they come: the latest state and lamp of each station.
class StationLines {
  public:
    explicit StationLines(testing::ChildProcess& gateway) : gateway_(gateway) {}

    // Reads lines until `station` shows `state` with `lamp`, within `bound`; whether it did.
    bool await(const std::string& station, int state, const std::string& lamp, milliseconds bound) {
        const std::string wanted = "state=" + std::to_string(state) + " lamp=" + lamp;
        const auto until = Clock::now() + bound;
        while (shown_[station] != wanted && Clock::now() < until) {
            read(milliseconds(200));
        }
        return shown_[station] == wanted;
    }

    // Reads lines until one holds `text`, within `bound`; whether one did.
    bool awaitText(const std::string& text, milliseconds bound) {
        const auto until = Clock::now() + bound;
        while (Clock::now() < until) {
            if (read(milliseconds(200)).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool awaitAll(int state, const std::string& lamp, milliseconds bound) {
        const auto until = Clock::now() + bound;
        for (const std::string& station : Stations) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (!await(station, state, lamp, std::max(left, milliseconds(0)))) {
                return false;
            }
        }
        return true;
    }

    // Everything read so far, for a failure's message.
    const std::string& log() const { return log_; }

  private:
    // The next line, or nothing within `bound`.
    std::string read(milliseconds bound) {
        const auto line = gateway_.nextLine(bound);
        if (!line) {
            return {};
        }
        log_ += *line + "\n";
        std::istringstream words(*line);
        std::string station;
        std::string state;
        std::string lamp;
        words >> station >> state >> lamp;
        if (state.rfind("state=", 0) == 0 && lamp.rfind("lamp=", 0) == 0) {
            shown_[station] = state + " " + lamp;
        }
        return *line;
    }

    testing::ChildProcess& gateway_;
    std::map<std::string, std::string> shown_;
    std::string log_;
};

void expectNothingLostTornOrTwice(const nlohmann::json& counts) {
    for (const char* direction : {"toPlc", "fromPlc"}) {
        EXPECT_EQ(counts[direction]["lost"], 0) << direction << " " << counts;
        EXPECT_EQ(counts[direction]["torn"], 0) << direction << " " << counts;
        EXPECT_EQ(counts[direction]["duplicate"], 0) << direction << " " << counts;
    }
}

TEST(ChaosTest, EveryStationExchangesAgainAfterADeadPlcABrokerRestartAndAStationError) {
    simplant::test::BrokerPlant plant(true);
    testing::PeerProcess sim(plant.simArguments("1", "1"), plant.folder.port);
    testing::ChildProcess gateway(
        {ORVI_GATEWAY, "--plant", plant.folder.plant(), "--state-dir", plant.folder.path("state")},
        testing::ChildProcess::Output::Capture);
    StationLines lines(gateway);
    ASSERT_TRUE(lines.awaitAll(3, "green", seconds(20))) << lines.log();

    // A PLC endpoint dead for some seconds.
    sim.send("link line1 down");
    // The control reports its failed PLC calls on standard error.
    EXPECT_TRUE(lines.awaitText("Alpha_Orvi_1 error 2001 (Modbus)", seconds(5))) << lines.log();
    std::this_thread::sleep_for(seconds(4));
    sim.send("link line1 up");
    EXPECT_TRUE(lines.awaitAll(3, "green", seconds(20))) << lines.log();

    // The broker restarts; its retained blocks and statuses survive.
    plant.broker.stop();
    std::this_thread::sleep_for(seconds(2));
    plant.broker.start();
    EXPECT_TRUE(lines.awaitAll(3, "green", seconds(25))) << lines.log();
    // orvi-sim's upstream half is connected again once a new block from a PLC reaches it.
    const int received = simplant::test::countsOf(sim)["fromPlc"]["received"];
    EXPECT_GT(
        simplant::test::countsWhen(
            sim, [&](const nlohmann::json& now) { return now["fromPlc"]["received"] > received; },
            seconds(15))["fromPlc"]["received"],
        received);

    // A station reports an error, then is ready again.
    sim.send("status Beta_Orvi_2 3");
    EXPECT_TRUE(lines.await("Beta_Orvi_2", 53, "red", seconds(15))) << lines.log();
    sim.send("status Beta_Orvi_2 1");
    EXPECT_TRUE(lines.awaitAll(3, "green", seconds(20))) << lines.log();

    // Every station moves blocks both ways again: at least two more of each per station.
    const nlohmann::json before = simplant::test::countsOf(sim);
    const auto moved = [&](const nlohmann::json& now) {
        return now["toPlc"]["taken"] >= before["toPlc"]["taken"].get<int>() + 2 * 2 &&
               now["fromPlc"]["received"] >= before["fromPlc"]["received"].get<int>() + 2 * 2;
    };
    const nlohmann::json after = simplant::test::countsWhen(sim, moved, seconds(15));
    EXPECT_TRUE(moved(after)) << before << " then " << after;
    expectNothingLostTornOrTwice(after);

    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.wait(seconds(6)), 0);
    expectNothingLostTornOrTwice(simplant::test::countsOf(sim));
}

}  // namespace
}  // namespace mervane::chaos
