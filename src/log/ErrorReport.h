#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/Export.h"
#include "base/ProcedureName.h"
#include "base/Trap.h"
#include "ports/LogPorts.h"
#include "state/ReportOrigin.h"

namespace mervane {

// The report text: "###U:<U>### ###B:<true|false>### ###F:<F>###<procedure name>".
MERVANE_EXPORT std::string reportText(const ReportOrigin& origin, const std::string& procedureName);

// Creates the panel's error component; fails with a `Failure` when it cannot.
using ErrorComponentFactory = std::function<std::unique_ptr<ErrorComponent>()>;

// The error component of the process and the flag of the first delivered report, shared by
// every control of the process, on whatever thread each runs: one report at a time.
class MERVANE_EXPORT ErrorReporting {
  public:
    static ErrorReporting& process();

    // Sets how the component is created. Also forgets the component and the first-report flag,
    // so that a host (or a test) starts from a fresh process state.
    void install(ErrorComponentFactory factory);

    // Forwards one report to the component, creating it while no report has been delivered.
    // A report that cannot be delivered is lost; nothing reaches the caller.
    void report(double number, const std::string& description, const std::string& source,
                const std::string& procedureName, const ReportOrigin& origin);

  private:
    std::recursive_mutex mutex_;
    ErrorComponentFactory factory_;
    std::unique_ptr<ErrorComponent> component_;
    bool delivered_ = false;
};

// Reports a failure of `procedureName` on behalf of the control identified by `origin`.
MERVANE_EXPORT void ErrMessage(double number, const std::string& description,
                               const std::string& source, const std::string& procedureName,
                               const ReportOrigin& origin);

// The common trap: each failing statement is reported under `procedureName` and the procedure
// goes on. `origin` must outlive the trap. Its handler refers to the trap itself, which therefore
// stays where it was made, neither copied nor moved: a trap made on every pass then costs nothing
// beyond its name.
class MERVANE_EXPORT ReportingTrap : public Trap {
  public:
    ReportingTrap(std::string procedureName, const ReportOrigin& origin);
    // Reports under "<callerName>.<procedure>" (under `callerName` itself when `procedure` is
    // ""), put together only when it is first needed; `callerName` must outlive the trap.
    ReportingTrap(const std::string& callerName, const char* procedure, const ReportOrigin& origin);
    ReportingTrap(const ReportingTrap&) = delete;
    ReportingTrap& operator=(const ReportingTrap&) = delete;

    const std::string& procedureName() const { return procedureName_.text(); }

  private:
    ReportingTrap(ProcedureName procedureName, const ReportOrigin& origin);

    ProcedureName procedureName_;
    const ReportOrigin& origin_;
};

}  // namespace mervane
