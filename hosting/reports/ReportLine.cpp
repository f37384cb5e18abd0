#include "hosting/reports/ReportLine.h"

#include "base/IsoTime.h"
#include "base/Variant.h"

namespace mervane::hosting {

std::string reportLine(const ErrorRecord& record) {
    std::string line = isoTime(record.time) + " " + record.station.value_or("-") + " error " +
                       Variant(record.number).toString() + " (" + record.source + ") " +
                       record.description + " " + record.text;
    if (record.repeated > 0) {
        line += " (" + std::to_string(record.repeated) + " more in " +
                std::to_string(FoldingWindow.count()) + " s)";
    }
    // A description that holds a line end would break the one line a report has.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace mervane::hosting
