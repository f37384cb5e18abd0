/*
 * Carries failures from the traps of every control to one error component shared by the process. A
 * ReportingTrap hands its failure to ErrMessage, which passes it to the single ErrorReporting
 * object, where a lock lets one thread report at a time.
 */
#include "log/ErrorReport.h"

namespace mervane {

std::string reportText(const ReportOrigin& origin, const std::string& procedureName) {
    return "###U:" + origin.U + "### ###B:" + (origin.B ? "true" : "false") +
           "### ###F:" + std::to_string(origin.F) + "###" + procedureName;
}

ErrorReporting& ErrorReporting::process() {
    static ErrorReporting reporting;
    return reporting;
}

void ErrorReporting::install(ErrorComponentFactory factory) {
    const std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
    component_.reset();
    delivered_ = false;
}

void ErrorReporting::report(double number, const std::string& description,
                            const std::string& source, const std::string& procedureName,
                            const ReportOrigin& origin) {
    // The mutex is recursive, so a component that reports a failure of its own on the same thread
    // does not deadlock.
    const std::lock_guard lock(mutex_);
    try {
        bool first = false;
        // Until one delivery succeeds, each report discards the component and creates a new one,
        // and each such attempt is flagged as the first.
        if (!delivered_) {
            component_.reset();
            if (!factory_) {
                return;
            }
            component_ = factory_();
            first = true;
        }
        if (!component_) {
            return;
        }
        // The component gets local copies, so nothing it does to them reaches the caller's values.
        double reportedNumber = number;
        std::string reportedDescription = description;
        std::string reportedSource = source;
        component_->ErrMessage(reportedNumber, reportedDescription, reportedSource,
                               reportText(origin, procedureName), first);
        // Reached only when the component did not throw; from then on the same component is kept,
        // even if a later report fails.
        delivered_ = true;
    } catch (...) {
        // A report that cannot be delivered is lost; the next one tries again.
    }
}

void ErrMessage(double number, const std::string& description, const std::string& source,
                const std::string& procedureName, const ReportOrigin& origin) {
    ErrorReporting::process().report(number, description, source, procedureName, origin);
}

ReportingTrap::ReportingTrap(std::string procedureName, const ReportOrigin& origin)
    : ReportingTrap(ProcedureName(std::move(procedureName)), origin) {}

ReportingTrap::ReportingTrap(const std::string& callerName, const char* procedure,
                             const ReportOrigin& origin)
    : ReportingTrap(ProcedureName(callerName, procedure), origin) {}

// The base is built before the two members its handler reads; this works because the handler runs
// only when a statement fails, after construction.
ReportingTrap::ReportingTrap(ProcedureName procedureName, const ReportOrigin& origin)
    : Trap([this](const Failure& failure) {
          ErrMessage(failure.number(), failure.description(), failure.source(),
                     procedureName_.text(), origin_);
      }),
      procedureName_(std::move(procedureName)),
      origin_(origin) {}

}  // namespace mervane
