/*
 * Sends error reports through a folder and hands whatever it releases to the sink. Offering,
 * flushing and delivery share one mutex, held while the sink runs, so a sink must not call back
 * into the same object or it would deadlock.
 */
#include "hosting/reports/FoldingSink.h"

namespace mervane::hosting {

// "a###b###Start" gives "Start"; a text without the marker comes back whole.
std::string procedureOf(const std::string& reportText) {
    const std::size_t marker = reportText.rfind("###");
    return marker == std::string::npos ? reportText : reportText.substr(marker + 3);
}

ErrorSink everySink(std::vector<ErrorSink> sinks) {
    return [sinks = std::move(sinks)](const ErrorRecord& record) {
        for (const ErrorSink& sink : sinks) {
            try {
                sink(record);
            } catch (...) {
            }
        }
    };
}

void FoldingSink::report(ErrorRecord record) {
    const std::lock_guard lock(mutex_);
    // The time is taken under the lock, so the folder sees times in order even when threads
    // compete.
    pass(folder_.offer(std::move(record), std::chrono::steady_clock::now()));
}

void FoldingSink::flushDue() {
    const std::lock_guard lock(mutex_);
    pass(folder_.due(std::chrono::steady_clock::now()));
}

void FoldingSink::flushAll() {
    const std::lock_guard lock(mutex_);
    pass(folder_.drain());
}

// Under the lock, so that the reports reach the sink in order; a sink that fails loses that
// report only.
void FoldingSink::pass(std::vector<Folded<ErrorRecord>> records) {
    for (auto& [record, repeated] : records) {
        record.repeated = repeated;
        try {
            sink_(record);
        } catch (...) {
        }
    }
}

}  // namespace mervane::hosting
