/*
 * Asks the communication server for the station's error status and turns the answer into an error
 * line, an exchange state and a go-ahead for the caller. The query has a trap of its own, so its
 * failure becomes state 3, while an answer gives state 1 or 4. The PLC's state code and the lamp
 * colour are computed from the values left in the shared state.
 */
#include "log/ErrorReport.h"
#include "sequencer/Sequencer.h"
#include "texts/Texts.h"

namespace mervane {
namespace {

// The error lines for the server's error states; other states show none.
struct StatusLine {
    std::int16_t status;
    std::int16_t errorNumber;
    const char* text;
};
constexpr StatusLine StatusLines[] = {
    {0, error::StationStatus0, "$$$@DataInterface.Status.50$$$"},
    {2, error::StationStatus2, "$$$@DataInterface.Status.52$$$"},
    {3, error::StationStatus3, "$$$@DataInterface.Status.53$$$"},
    {4, error::StationStatus4, "$$$@DataInterface.Status.54$$$"},
};
constexpr StatusLine QueryFailedLine = {0, error::StatusQueryFailed,
                                        "$$$@DataInterface.Status.20$$$"};
constexpr std::int16_t Ready = 1;

}  // namespace

bool SchrittDaten(InterfaceState& s, LanguageSelector* language) {
    ReportingTrap trap(s.ObjectName, "SchrittDaten", s.Report);
    const auto errorLine = [&](const StatusLine& line) {
        trap([&] {
            SetzeFehlerZeile(line.text, objectOf(s.TimeSource).now().timeOfDay(),
                             Int16(line.errorNumber), Int16(0), false, s, trap.procedureName(),
                             language);
        });
    };

    // A failed query is the expected failure of this step: no report, it only shows below.
    bool queryFailed = false;
    Trap query([&](const Failure&) { queryFailed = true; });
    query([&] {
        // Assigned only when both the query and the conversion succeed; after a failure the
        // previous status stays.
        s.ErrorStatusValue =
            objectOf(s.CommObject).ErrorStatus(s.StationId, s.TimerTimeOut).toInt16();
    });

    for (const StatusLine& line : StatusLines) {
        if (s.ErrorStatusValue == line.status) {
            errorLine(line);
        }
    }
    if (queryFailed) {
        s.State = Int16(3);
        errorLine(QueryFailedLine);
    } else {
        // Status 2 gives state 4, which `stateCode` turns into 52; a status without a row in the
        // table, such as 7, also gives state 4 but shows no line.
        s.State = Int16(s.ErrorStatusValue == Ready ? 1 : 4);
    }
    return s.State == 1 && s.ErrorStatusValue == Ready;
}

}  // namespace mervane
