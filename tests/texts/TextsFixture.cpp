/*
 * Gives the text tests their surroundings and turns outcomes into strings they can compare. The
 * constructor installs a recording error component for the whole process and fills the record and
 * language; lookups and reports then land in one trace, which traced() filters by prefix, while
 * logLines() reads back the log file. firstReport() and logLine() build the expected lines.
 */
#include "TextsFixture.h"

#include "backends/sim/ValueNotation.h"
#include "base/FileContent.h"
#include "log/ErrorReport.h"

namespace mervane::texts_test {

TextsTest::TextsTest() {
    ErrorReporting::process().install(script::recordingComponentFactory(trace, faults));
    state.ObjectName = "Orvi";
    state.Report = {"Data Interface - Orvi 1", true, 33023};
    state.TimeSource = &clock;
    state.LogButton = &logButton;
    state.LogFileName = folder.path() + "/Orvi-Alpha_1.log";
    state.LogfileSize = 100;
    language.setText(German, "@A.Eins", "Eins");
    language.setText(German, "@A.Zwei", "Zwei");
    language.setText(German, "@A.Größe", "Übergröße");
    language.setText(German, "@DataInterface.Status.5", "Status fünf");
    // This key differs from the one above only in the capital F, and its text differs too, so a
    // result shows which spelling was looked up.
    language.setText(German, "@DataInterFace.Status.5", "Übertragung fehlgeschlagen");
    language.setText(English, "@A.Eins", "One");
}

TextsTest::~TextsTest() {
    // The factory refers to this fixture's trace and fault plan.
    ErrorReporting::process().install({});
}

std::string TextsTest::firstReport(int number, const std::string& source,
                                   const std::string& description,
                                   const std::string& procedureName) const {
    return "report true " + std::to_string(number) + " " + source + " " + sim::quoted(description) +
           " " + sim::quoted(reportText(state.Report, procedureName));
}

void TextsTest::restartTrace() {
    // Assigned in place, because the language and the button were constructed with this same
    // object.
    trace = {};
    ErrorReporting::process().install(script::recordingComponentFactory(trace, faults));
}

std::vector<std::string> TextsTest::logLines() const {
    std::vector<std::string> lines;
    // An unreadable file gives no lines. Text after the last CR LF is dropped: "a\r\nb" yields
    // only "a".
    const std::string content = readFileContent(state.LogFileName).value_or("");
    std::size_t begin = 0;
    for (std::size_t end = content.find("\r\n"); end != std::string::npos;
         end = content.find("\r\n", begin)) {
        lines.push_back(content.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

std::string TextsTest::logLine(const std::string& kind, const std::string& text) {
    return kind + "; 18:12:2024; 06:00:00; " + text;
}

DateTime TextsTest::lineTime() {
    // Day zero of OLE Automation dates, leaving just a time of day, two seconds before the fixed
    // clock's.
    return DateTime::fromCalendar({1899, 12, 30, 5, 59, 58});
}

std::vector<std::string> TextsTest::traced(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : trace.lines()) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace mervane::texts_test
