/*
 * These tests drive the gateway's building blocks directly in the test process, without a broker,
 * a PLC or a running gateway. Inputs are built by hand: argument lists with a lookup function in
 * place of the real environment, small plants made in memory, and intervals and station views
 * passed straight in. Results are compared as whole values, namely option fields, lists of machine
 * indexes, summary figures or printed text. The statistics and printer tests depend on the order
 * of their calls, because the object under test carries what it was told from one call to the
 * next.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "apps/orvi-gateway/DisplayPrinter.h"
#include "apps/orvi-gateway/GatewayOptions.h"
#include "apps/orvi-gateway/MachineGroups.h"
#include "apps/orvi-gateway/PassStatistics.h"
#include "control/StationNames.h"

namespace mervane::gateway {
namespace {

using Arguments = std::vector<std::string>;

// Stands for an environment in which no variable is set, so the outcome does not depend on the
// machine that runs the tests.
std::optional<std::string> noEnvironment(const std::string&) {
    return std::nullopt;
}

// Both spellings are mixed in one list: "--plant p.json" takes its value from the next argument,
// "--state-dir=/s" from behind the equals sign, and "--quiet" takes none.
TEST(GatewayOptionsTest, ValuesAsSeparateOrJoinedArguments) {
    const GatewayOptions options =
        parseOptions({"--plant", "p.json", "--state-dir=/s", "--seconds", "4", "--texts=t.tsv",
                      "--quiet", "--threads", "8", "--stats", "stats.jsonl"},
                     noEnvironment);
    EXPECT_EQ(options.plantFile, "p.json");
    EXPECT_EQ(options.stateDir, "/s");
    EXPECT_EQ(options.seconds, 4);
    EXPECT_EQ(options.textsFile, "t.tsv");
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.threads, 8);
    EXPECT_EQ(options.statsFile, "stats.jsonl");
}

TEST(GatewayOptionsTest, StateFolderDefaultsToTheServiceFolderThenToHome) {
    const auto environment = [](std::map<std::string, std::string> values) {
        // The map is captured by copy because the returned lookup outlives the parameter it was
        // built from.
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    // STATE_DIRECTORY wins over HOME, and when it lists several folders separated by colons the
    // first is taken: "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    EXPECT_EQ(parseOptions(
                  {"--plant", "p"},
                  environment({{"STATE_DIRECTORY", "/var/lib/a:/var/lib/b"}, {"HOME", "/home/u"}}))
                  .stateDir,
              "/var/lib/a");
    EXPECT_EQ(parseOptions({"--plant", "p"}, environment({{"HOME", "/home/u"}})).stateDir,
              "/home/u/.local/share/Mervane/orvi-gateway");
    // With neither variable and no --state-dir there is no folder to fall back on, which is a
    // usage error rather than a default.
    EXPECT_THROW(parseOptions({"--plant", "p"}, environment({})), UsageError);
}

TEST(GatewayOptionsTest, RefusedArguments) {
    const Arguments refused[] = {
        {},
        {"--state-dir", "/s"},
        {"--plant"},
        {"--plant", "p", "--seconds", "0"},
        {"--plant", "p", "--seconds", "4x"},
        {"--plant", "p", "--seconds", "99999999999"},
        {"--plant", "p", "--threads", "0"},
        {"--plant", "p", "--threads", "257"},
        {"--plant", "p", "--quiet=yes"},
        {"--plant", "p", "--panel", "q"},
        {"--plant", "p", "extra"},
        {"--plant", ""},
        {"--plant", "p", "--state-dir", ""},
    };
    for (const Arguments& arguments : refused) {
        // The arguments are joined only for the failure message, so a failing round of the loop
        // shows which list it was.
        std::string joined;
        for (const std::string& argument : arguments) {
            joined += argument + " ";
        }
        EXPECT_THROW(parseOptions(arguments, noEnvironment), UsageError) << joined;
    }
    // Asking for the version needs neither a plant nor a state folder, although the empty list
    // above is refused.
    EXPECT_TRUE(parseOptions({"--version"}, noEnvironment).version);
}

// Machine n stands at index n - 1, which matters below because groups hold indexes, not machine
// numbers. The plant has no PLC section until a test adds one.
plant::Plant plantOf(int machines) {
    plant::Plant plant;
    for (int n = 1; n <= machines; ++n) {
        plant::Machine machine;
        machine.number = n;
        machine.currentMachine = n;
        machine.designation = "M";
        machine.stationId = stationId("M", std::to_string(n));
        plant.machines.push_back(machine);
    }
    return plant;
}

// Keeps only the index lists, so that a grouping can be compared with a literal regardless of the
// groups' names.
std::vector<std::vector<std::size_t>> machinesOf(const std::vector<MachineGroup>& groups) {
    std::vector<std::vector<std::size_t>> machines;
    for (const MachineGroup& group : groups) {
        machines.push_back(group.machines);
    }
    return machines;
}

TEST(MachineGroupsTest, WithoutModbusTheMachinesSpreadOverTheThreads) {
    using Groups = std::vector<std::vector<std::size_t>>;
    // The machines are dealt out in turn: of five, indexes 0, 2 and 4 go to the first thread and 1
    // and 3 to the second.
    EXPECT_EQ(machinesOf(groupMachines(plantOf(5), 2)), (Groups{{0, 2, 4}, {1, 3}}));
    // More threads than machines give no empty groups: two machines on four threads make two
    // groups.
    EXPECT_EQ(machinesOf(groupMachines(plantOf(2), 4)), (Groups{{0}, {1}}));
}

TEST(MachineGroupsTest, WithModbusOneGroupPerConnectionOfTheStateVariable) {
    plant::Plant plant = plantOf(5);
    plant.plc = plant::PlcSection{};
    plant.plc->kind = plant::PlcSection::Kind::Modbus;
    const auto endpoint = [](const char* host, int port, int unit) {
        plant::Endpoint e;
        e.host = host;
        e.port = port;
        e.unit = unit;
        return e;
    };
    // Two units behind one Modbus gateway share its connection; the same host on another port
    // and another host on the same port are connections of their own.
    plant.plc->endpoints = {{"unit1", endpoint("10.0.0.1", 502, 1)},
                            {"unit2", endpoint("10.0.0.1", 502, 2)},
                            {"otherPort", endpoint("10.0.0.1", 1502, 1)},
                            {"otherHost", endpoint("10.0.0.2", 502, 1)}};
    // The tag name is formed with the designation "M" that plantOf gives its machines, and the
    // endpoint is named by its key in the endpoints above.
    const auto tag = [](int number, const char* piece, const char* endpointName) {
        plant::Tag t;
        t.name = plcVariableName("M", piece, std::to_string(number));
        t.endpoint = endpointName;
        return t;
    };
    // Machine 2's other variables lie elsewhere: its state variable decides.
    plant.plc->tags = {tag(1, "_orvi_zustand", "unit1"), tag(2, "_orvi_datazs", "unit1"),
                       tag(2, "_orvi_zustand", "otherPort"), tag(3, "_orvi_zustand", "unit2"),
                       tag(4, "_orvi_zustand", "otherHost")};
    // One thread is asked for and four groups still come back: here the connections set the number
    // of groups, not the threads.
    const auto groups = groupMachines(plant, 1);
    // An assertion that ends the test, since the lines below index up to groups[3].
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "connection 10.0.0.1:502");
    EXPECT_EQ(groups[0].machines, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(groups[1].name, "connection 10.0.0.1:1502");
    EXPECT_EQ(groups[1].machines, (std::vector<std::size_t>{1}));
    EXPECT_EQ(groups[2].name, "connection 10.0.0.2:502");
    EXPECT_EQ(groups[2].machines, (std::vector<std::size_t>{3}));
    EXPECT_EQ(groups[3].machines, (std::vector<std::size_t>{4}));  // no state tag
}

TEST(PassStatisticsTest, QuantilesAndMaximumOfTheIntervalsThenANewPeriod) {
    PassStatistics statistics;
    // The first pass has no predecessor and so no interval; it counts as a pass but adds nothing
    // to the quantiles.
    statistics.pass(nullptr);
    for (int i = 0; i < 98; ++i) {
        const PassStatistics::Duration interval = std::chrono::milliseconds(1000);
        statistics.pass(&interval);
    }
    const PassStatistics::Duration slow = std::chrono::milliseconds(1500);
    const PassStatistics::Duration slowest = std::chrono::seconds(75);
    statistics.pass(&slow);
    statistics.pass(&slowest);
    statistics.blocks(3, 2);
    // There are 101 passes but 100 intervals: 98 of 1 s, one of 1.5 s and one of 75 s. In sorted
    // order the 99th is 1.5 s, so the 99 % quantile leaves out the outlier that the maximum shows.
    const PassSummary summary = statistics.take();
    EXPECT_EQ(summary.passes, 101u);
    EXPECT_DOUBLE_EQ(summary.intervalP50, 1.0);
    EXPECT_DOUBLE_EQ(summary.intervalP99, 1.5);
    EXPECT_DOUBLE_EQ(summary.intervalMax, 75.0);
    EXPECT_EQ(summary.blocksToPlc, 3u);
    EXPECT_EQ(summary.blocksFromPlc, 2u);
    // Taking the summary also starts a new period, so a second take without passes in between
    // reports zeros.
    const PassSummary next = statistics.take();
    EXPECT_EQ(next.passes, 0u);
    EXPECT_EQ(next.intervalMax, 0.0);
}

TEST(DisplayPrinterTest, PrintsALinePerChangeOfTheLampOrTheLines) {
    std::ostringstream out;
    headless::LineStream lines(out, false);
    // The same view object is altered and passed again, so the printer can tell a change only from
    // what it kept of earlier calls. Four calls give three lines; the state set to 3 in the silent
    // second call first shows in the line that the error text causes.
    DisplayPrinter printer(lines);
    hosting::StationView display;
    display.station = "A_Orvi_1";
    display.state = 2;
    display.lamp = colour::Green;
    display.comm = "läuft";
    printer.changed(display);
    display.state = 3;  // the state alone is no change of the lamp or lines
    printer.changed(display);
    display.error = "#4: keine Verbindung";
    printer.changed(display);
    display.lamp = colour::Black;
    display.state = 0;
    display.stopped = true;
    printer.changed(display);
    EXPECT_EQ(out.str(),
              "A_Orvi_1 state=2 lamp=green komm=\"läuft\" fehler=\"\"\n"
              "A_Orvi_1 state=3 lamp=green komm=\"läuft\" fehler=\"#4: keine Verbindung\"\n"
              "A_Orvi_1 state=0 lamp=black komm=\"läuft\" fehler=\"#4: keine Verbindung\" "
              "stopped\n");
}

}  // namespace
}  // namespace mervane::gateway
