/*
 * Drives the exchange with the PLC from a timer: step 10 delays the start, step 20 connects, step
 * 30 transfers data, and step 40 waits before going back to 30. InterfaceState carries the step,
 * its tick count and the flags from pass to pass, and the transfers write to it too: a failure
 * there can set step 40 directly. A new connection and an expired wait both arm SendAllPending,
 * which makes the next transfer a complete one.
 */
#include "control/Orvi.h"
#include "exchange/Exchange.h"
#include "log/ErrorReport.h"
#include "sequencer/Sequencer.h"
#include "texts/Texts.h"

namespace mervane {
namespace {

constexpr const char* StartDelayLine = "$$$@DataInterface.System.11$$$";
constexpr const char* ConnectingLine = "$$$@DataInterface.System.12$$$";
constexpr const char* WaitingLine = "$$$@DataInterface.System.13$$$";
constexpr const char* ExchangeLine = "$$$@DataInterface.System.14$$$";
constexpr const char* NoConnectionLine = "$$$@DataInterface.Status.4$$$";
constexpr const char* CountdownSeparator = " : ";
constexpr std::int16_t StartDelayTicks = 2;

}  // namespace

// One pass of the step machine: the work of the current step, then the status evaluation and
// the display, repeated once more without a new tick when a step asks for it.
void Orvi::Timer_Timer() {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName, "Timer_Timer", s.Report);
    const std::string& name = timerName_.of(s.ObjectName);
    LanguageSelector* language = &services_.site.VWLanguage();
    const auto now = [&] { return services_.clock.now().timeOfDay(); };
    // The clock is read inside the trap, so a clock that fails costs this one line and not the
    // rest of the pass.
    const auto line = [&](const std::string& text, std::int16_t threshold) {
        trap([&] { SetzeKommZeile(text, now(), Int16(threshold), false, s, name, language); });
    };
    const auto countdown = [&](const char* key, Int16 limit) {
        trap([&] {
            const Int16 remaining = limit - s.StepTicks;
            SetzeKommZeile(key + std::string(CountdownSeparator) +
                               ZeitString(remaining.value(), name, s.Report),
                           now(), Int16(-1), false, s, name, language);
        });
    };

    // A termination while the pass lets waiting messages run ends the pass there.
    const bool terminatingBefore = s.Terminating;
    // A pass that begins with Terminating already set is not cut short by this; it runs to its end
    // and then leaves the timer off.
    const auto terminatedMeanwhile = [&] { return s.Terminating && !terminatingBefore; };

    // With the timer off, messages that run during the pass bring no tick that would start another
    // pass inside it. The early returns below rely on this to leave it off for good.
    trap([&] { services_.site.timer().SetEnabled(false); });
    trap([&] { s.StepTicks = s.StepTicks + Int16(1); });
    bool again = false;
    do {
        again = false;
        switch (s.Step.value()) {
            case 10:
                s.State = Int16(0);
                s.ErrorStatusValue = Int16(0);
                // Counting from 0, ticks 1 and 2 show 1 and 0 remaining and tick 3 starts the
                // machine.
                if (trap.when([&] { return s.StepTicks <= StartDelayTicks; })) {
                    countdown(StartDelayLine, Int16(StartDelayTicks));
                } else {
                    line(StartDelayLine, 0);
                    trap([&] { SchrittStart(); });
                    s.Step = Int16(20);
                    // The count starts at its limit, so the repeated round attempts the connection
                    // at once instead of waiting first.
                    s.StepTicks = s.TimerNewConnection;
                    again = true;
                }
                break;
            case 20:
                s.State = Int16(2);
                // After a failed attempt the count restarts at 0: with a limit of 5, the next four
                // passes show 4 down to 1 and the fifth tries again.
                if (trap.when([&] { return s.StepTicks < s.TimerNewConnection; })) {
                    countdown(ConnectingLine, s.TimerNewConnection);
                } else {
                    line(ConnectingLine, 0);
                    const unsigned interruptionsBefore = interruptions_;
                    trap([&] { SchrittNeueVerbindung(); });
                    if (interruptions_ != interruptionsBefore) {
                        // A reset (which restarted the machine with a pass of its own) or a
                        // termination ran inside the attempt; what it left stands.
                        break;
                    }
                    if (s.Connected) {
                        s.Step = Int16(30);
                        s.StepTicks = Int16(0);
                        // The complete transfer also reads the arrays that later copies use as
                        // their targets, so a new connection must not begin with single blocks.
                        s.SendAllPending = true;
                        ClearPendingTransfers(DataBlocks);
                        line(ExchangeLine, 0);
                    } else {
                        trap([&] {
                            SetzeFehlerZeile(NoConnectionLine, now(), Int16(error::NoConnection),
                                             Int16(0), false, s, name, language);
                        });
                        s.Step = Int16(20);
                        s.StepTicks = Int16(0);
                    }
                }
                break;
            case 30:
                // A condition that fails counts as met, but the transfers themselves move nothing
                // unless State is 1.
                if (trap.when([&] { return SchrittDaten(s, language); })) {
                    // Held for the length of the transfers, whatever a handler does meanwhile.
                    const std::shared_ptr<DataAccess> dataAccess = Varu_ObjDataAccess;
                    if (s.SendAllPending) {
                        trap([&] {
                            DatenVarutoPLC("All", dataAccess.get(), s, DataBlocks, language, name);
                        });
                        // Cleared only now because DatenVarutoPLC reads the flag throughout its
                        // run. Blocks the PLC did not take are marked pending and retried on the
                        // next pass.
                        s.SendAllPending = false;
                    } else {
                        trap([&] {
                            RetryPendingTransfers(dataAccess.get(), s, DataBlocks, language, name);
                        });
                    }
                    trap([&] { DatenPLCtoVaru(dataAccess.get(), s, DataBlocks, language, name); });
                    // Step is left alone here, so a step 40 set by a failed transfer stands and
                    // its wait counts from 0.
                    s.StepTicks = Int16(0);
                } else {
                    s.StepTicks = Int16(0);
                    s.Step = Int16(40);
                    // The repeated round shows the full wait at once: with a limit of 3, this pass
                    // shows 3, the next two show 2 and 1, and the third returns to step 30.
                    again = true;
                }
                break;
            case 40:
                if (trap.when([&] { return s.StepTicks < s.TimerTestConnection; })) {
                    countdown(WaitingLine, s.TimerTestConnection);
                } else {
                    s.StepTicks = Int16(0);
                    s.Step = Int16(30);
                    s.SendAllPending = true;
                    line(ExchangeLine, 0);
                }
                break;
            default:
                break;
        }
        if (terminatedMeanwhile()) {
            return;
        }
        trap([&] { StatusAuswerten(s, Machine, MachineWritten, name); });
        trap([&] { Anzeigen(s, name); });
        if (terminatedMeanwhile()) {
            return;
        }
    } while (again);
    // A reset or new start has to enable the timer itself once a termination has left it off.
    if (!s.Terminating) {
        trap([&] { services_.site.timer().SetEnabled(true); });
    }
}

}  // namespace mervane
