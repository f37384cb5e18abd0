/*
 * Sets up one control record, one data block and matching server and PLC variables, so that a test
 * can call a transfer directly without running Init. Tests change single variables through the
 * helpers, call toPlc or fromPlc, and compare the trace and the log afterwards. The starting
 * values matter to them: the server's block is headed 4 while the PLC's counter is 0, so an
 * unchanged fixture has a block waiting to be written.
 */
#include "ExchangeFixture.h"

#include <fstream>

#include "backends/sim/ValueNotation.h"
#include "exchange/Exchange.h"

namespace mervane::exchange_test {

ExchangeTest::ExchangeTest() {
    state.ObjectName = "Orvi";
    state.EntryCount = 1;
    state.State = 1;
    state.Step = 30;
    state.StepTicks = 2;
    state.TimerTimeOut = 3;
    state.LogFileName = world.libraryFolder() + "/Orvi-Alpha_2.log";
    state.LogfileSize = 1000;
    state.LogfileLevel = 3;
    state.TimeSource = &world.clock;
    state.Plc = &world.backend.plc;
    // The helper that builds expected report lines repeats these three values as text, so the two
    // must be changed together.
    state.Report = ReportOrigin{"Data Interface - Orvi 2", true, 33023};

    DataBlock& block = blocks(1);
    block.BlockName = "Data";
    block.NameDatavsauf = Datavsauf;
    block.NameDatazsauf = Datazsauf;
    block.NameDatavs = Datavs;
    block.NameDatazs = Datazs;
    block.PathFromPlc = FromPlc;
    block.PathToPlc = ToPlc;
    // The last index, not the length: the arrays below have 220 elements, 0 to 219.
    block.ValueCount = 219;

    world.site.VWLanguage().setText(1031, ErrorKey, ErrorText);
    plc(Datazs, "i16[220]:");
    plc(Datazsauf, "i16:0");
    plc(Datavs, "i16[220]:");
    plc(Datavsauf, "i16:0");
    server(FromPlc, "i16[220]:");
    server(ToPlc, "i16[220]:4,0,11,12");
    // The arrays as the initial pass of the first transfer keeps them.
    block.DataFromPlc = sim::parseValue("i16[220]:");
    block.ValueDatavs = sim::parseValue("i16[220]:");
    block.ValueDatazs = sim::parseValue("i16[220]:");
    dataAccess = world.backend.server.CreateDataAccess({}, world.executor);
    // Comes last, so that traced() starts with the first effect the test itself causes.
    restartTrace();
}

void ExchangeTest::server(const std::string& name, const std::string& value) {
    world.backend.server.setValue(name, sim::parseValue(value));
}

void ExchangeTest::plc(const std::string& name, const std::string& value) {
    world.backend.plc.setValue(name, sim::parseValue(value));
}

Variant ExchangeTest::plcValue(const std::string& name) const {
    // A variable the PLC does not hold comes back as an empty value instead of failing.
    return world.backend.plc.value(name).value_or(Variant());
}

void ExchangeTest::toPlc(const std::string& name) {
    DatenVarutoPLC(name, dataAccess.get(), state, blocks, &world.site.VWLanguage(), Caller);
}

void ExchangeTest::fromPlc() {
    DatenPLCtoVaru(dataAccess.get(), state, blocks, &world.site.VWLanguage(), Caller);
}

std::vector<std::string> ExchangeTest::traced() const {
    const auto& lines = world.trace.lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(traceStart_),
                                    lines.end());
}

std::vector<std::string> ExchangeTest::logTraceTexts(const std::string& file) {
    std::ifstream log(file, std::ios::binary);
    std::vector<std::string> texts;
    const std::string fieldSeparator = "; ";
    for (std::string line; std::getline(log, line);) {
        // The file is read in binary mode, so a carriage return before the line feed is still
        // there and would spoil the comparison.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("T; ", 0) != 0) {
            continue;
        }
        // kind; date; time; text
        std::size_t at = 0;
        // Steps past three separators only, so a "; " inside the text itself is kept. If one is
        // missing, the position stays at npos and the whole line is returned, which makes the
        // malformed line visible in the test's output.
        for (int field = 0; field < 3 && at != std::string::npos; ++field) {
            at = line.find(fieldSeparator, at);
            at = at == std::string::npos ? at : at + fieldSeparator.size();
        }
        texts.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return texts;
}

std::string ExchangeTest::report(bool first, int number, const std::string& source,
                                 const std::string& description, const std::string& procedureName) {
    return std::string("report ") + (first ? "true" : "false") + " " + std::to_string(number) +
           " " + source + " " + sim::quoted(description) + " " +
           sim::quoted("###U:Data Interface - Orvi 2### ###B:true### ###F:33023###" +
                       procedureName);
}

}  // namespace mervane::exchange_test
