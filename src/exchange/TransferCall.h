#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/DateTime.h"
#include "base/ProcedureName.h"
#include "base/Trap.h"
#include "ports/LanguagePorts.h"
#include "state/ControlData.h"
#include "texts/Texts.h"

namespace mervane {

// What one call of a transfer shares between its steps: its procedure name, its context text
// and its one trap, whose handler is switched between reporting each failure and going on (the
// call starts so) and the error state, which shows error 5 on the error line and sends the step
// machine to its wait step.
class TransferCall {
  public:
    // Reports under "<callerName>.<procedure>"; `callerName` must outlive the call.
    TransferCall(const std::string& callerName, const char* procedure, InterfaceState& state,
                 LanguageSelector* language);
    TransferCall(const TransferCall&) = delete;
    TransferCall& operator=(const TransferCall&) = delete;

    // From now on a failing statement is reported under the procedure name, a blank and the
    // context text, and the call goes on with its next statement.
    void useReportAndContinue();
    // From now on a failing statement puts the error state in force, without a report.
    void useErrorState();

    // Runs one statement through the trap.
    template <class Statement>
    bool operator()(Statement&& statement) {
        return trap_(std::forward<Statement>(statement));
    }
    // Evaluates a branch condition through the trap; a failing one counts as met.
    template <class Condition>
    bool when(Condition&& condition) {
        return trap_.when(std::forward<Condition>(condition));
    }

    // Shows the current time of day, a blank and `text()` on the communication line.
    template <class Text>
    void showCommLine(const Text& text, Int16 logThreshold) {
        trap_([&] {
            const DateTime time = currentTimeOfDay();
            SetzeKommZeile(time.timeText() + " " + text(), time, logThreshold, false, state_,
                           procedureName(), language_);
        });
    }

    const std::string& procedureName() const { return procedureName_.text(); }

    // What the transfer is doing: part of its reports and of its error line.
    std::string context;

  private:
    DateTime currentTimeOfDay() const;
    void report(const Failure& failure) const;
    void enterErrorState();

    ProcedureName procedureName_;
    InterfaceState& state_;
    LanguageSelector* language_;
    Trap trap_;
};

// Copies the elements 0 to `upperBound` of the array in `source` into the array in `target`,
// each converted to the element type of `target`; an element that cannot be copied fails on its
// own and the copy goes on with the next one.
void copyElements(const Variant& source, Variant& target, std::int32_t upperBound,
                  TransferCall& call);

}  // namespace mervane
