// The log writer against the least any writer of this kind must do: open the file, append the
// line, close it and read its size, for every line. Both run in one program, and the ratio of
// their median times is printed at the end.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "log/LogFile.h"

namespace mervane {
namespace {

const CalendarTime Moment{2024, 12, 18, 6, 0, 1};
const std::string Text = "12:34:56 Transfer to the PLC: Alpha_Orvi_2\\Data_ToPlc, counter 4711";
constexpr std::int32_t LimitKilobytes = 100;

// SchreibeLog at the default limit, its reductions included.
void SchreibeLogLines(benchmark::State& run) {
    const script::TemporaryFolder folder;
    const FixedClock clock(DateTime::fromCalendar(Moment));
    InterfaceState state;
    state.TimeSource = &clock;
    state.LogFileName = folder.path() + "/Orvi-Alpha_2.log";
    state.LogfileSize = LimitKilobytes;
    for (auto _ : run) {
        SchreibeLog(Text, "K", Int16(0), state);
    }
}

// The same lines, opened, appended, closed and sized with the standard streams; the file is
// begun anew when it passes the same limit, so that both work on files of the same sizes.
void PlainAppendLines(benchmark::State& run) {
    const script::TemporaryFolder folder;
    const std::string file = folder.path() + "/plain.log";
    const std::string line = "K; 18:12:2024; 06:00:01; " + Text.substr(9) + "\r\n";
    for (auto _ : run) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << line;
        }
        if (std::filesystem::file_size(file) > LimitKilobytes * 1024u) {
            std::filesystem::remove(file);
        }
    }
}

BENCHMARK(PlainAppendLines)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(SchreibeLogLines)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// The console report, keeping the median time of every benchmark for the ratio.
class MedianKeeper : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace
}  // namespace mervane

// The repetitions of the two benchmarks run interleaved in random order, so that a change of
// the machine's load during the run weighs on both alike; flags given on the command line win.
int main(int argc, char** argv) {
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleaved.data());
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    mervane::MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& medians = reporter.medians;
    if (medians.count("SchreibeLogLines") != 0 && medians.count("PlainAppendLines") != 0) {
        std::cout << "ratio SchreibeLog/plain = "
                  << medians.at("SchreibeLogLines") / medians.at("PlainAppendLines") << '\n';
    }
    return 0;
}
