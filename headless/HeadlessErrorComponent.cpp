/*
 * Turns each error call of a control into a record that carries the station, the procedure cut
 * from the report text and the wall-clock time, then hands it to the folding sink given at
 * installation.
 */
#include "headless/HeadlessErrorComponent.h"

#include "headless/HeadlessControl.h"
#include "log/ErrorReport.h"

namespace mervane::headless {

void HeadlessErrorComponent::ErrMessage(double& number, std::string& description,
                                        std::string& source, const std::string& reportText, bool) {
    hosting::ErrorRecord record;
    record.station = HeadlessControl::reportingStation();
    record.number = number;
    record.description = description;
    record.source = source;
    record.procedure = hosting::procedureOf(reportText);
    record.text = reportText;
    record.time = std::chrono::system_clock::now();
    reports_.report(std::move(record));
}

void installHeadlessErrorComponent(hosting::FoldingSink& reports) {
    // The factory keeps only a reference, so `reports` must outlive the installed factory and
    // every component it makes.
    ErrorReporting::process().install(
        [&reports] { return std::make_unique<HeadlessErrorComponent>(reports); });
}

}  // namespace mervane::headless
