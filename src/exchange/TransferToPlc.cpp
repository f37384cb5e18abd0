#include "base/Utf8.h"
#include "exchange/Exchange.h"
#include "exchange/TransferCall.h"
#include "log/ErrorReport.h"
#include "log/LogFile.h"

namespace mervane {
namespace {

std::string digits(Int16 number) {
    return std::to_string(number.value());
}

constexpr std::int16_t TraceLevel = 3;

void logTrace(const std::string& text, InterfaceState& state) {
    SchreibeLog(text, "T", TraceLevel, state);
}

// A trace line of texts that cannot fail, put together only when the log takes it.
template <class Text>
void logTraceOf(const Text& text, InterfaceState& state) {
    if (logTakes(Int16(TraceLevel), state)) {
        logTrace(text(), state);
    }
}

// Ends the statement: the value read cannot serve as the block.
[[noreturn]] void failWrongDimension() {
    throw Failure(error::IndexOutOfRange, "wrong dimension");
}

// One call of `DatenVarutoPLC`. While `SendAllPending`, the initial pass first keeps the
// server's block from the PLC and the PLC's two data arrays (the PLC's array is the template
// that each block is copied into); the transfer pass then reads the server's block for the PLC
// and sends it when the PLC does not hold its order counter yet, or when everything is due.
class TransferToPlc {
  public:
    TransferToPlc(const std::string& name, DataAccess* dataAccess, InterfaceState& state,
                  DataBlockTable& blocks, LanguageSelector* language, const std::string& callerName)
        : name_(name),
          dataAccess_(dataAccess),
          state_(state),
          blocks_(blocks),
          call_(callerName, "DatenVarutoPLC", state, language) {}

    void run() {
        const int entryCount = state_.EntryCount.value();
        for (int i = 1; i <= entryCount; ++i) {
            readTemplates(i);
        }
        logTraceOf([&] { return "DatenVarutoPLC A:" + digits(state_.EntryCount); }, state_);
        for (int i = 1; i <= entryCount; ++i) {
            transfer(i);
        }
    }

  private:
    bool exchanging() const { return state_.State == 1; }

    void readTemplates(int i) {
        if (!exchanging()) {
            return;
        }
        call_.useErrorState();
        if (!state_.SendAllPending) {
            return;
        }
        call_.showCommLine([&] { return "DataVarutoPLC Init " + blocks_(i).BlockName; }, 0);
        call_([&] {
            const DataBlock& block = blocks_(i);
            call_.context = "DataVarutoPLC read " + block.BlockName + " " + block.PathFromPlc +
                            " " + digits(block.ValueCount);
        });
        readServerBlock(i, &DataBlock::PathFromPlc, &DataBlock::DataFromPlc);
        readPlcArray(i, &DataBlock::NameDatavs, &DataBlock::ValueDatavs);
        readPlcArray(i, &DataBlock::NameDatazs, &DataBlock::ValueDatazs);
    }

    void transfer(int i) {
        logTraceOf([&] { return "DatenVarutoPLC B:" + digits(state_.State); }, state_);
        if (!exchanging()) {
            return;
        }
        call_([&] {
            logTraceOf([&] { return "DatenVarutoPLC C:" + name_ + "#" + blocks_(i).PathToPlc; },
                       state_);
        });
        if (call_.when([&] {
                return !utf8EqualInCapitals(name_, blocks_(i).PathToPlc) &&
                       !utf8EqualInCapitals(name_, "ALL");
            })) {
            return;
        }
        call_.useErrorState();
        call_([&] {
            const DataBlock& block = blocks_(i);
            // Two blanks after the word: the error lines have always read so.
            call_.context = "DataVarutoPLC  " + block.BlockName + " " + block.PathToPlc + " " +
                            digits(block.ValueCount);
        });
        logTraceOf([&] { return "DatenVarutoPLC D:" + digits(state_.State); }, state_);
        readServerBlock(i, &DataBlock::PathToPlc, &DataBlock::DataToPlc);

        call_.useReportAndContinue();
        if (!exchanging()) {
            return;
        }
        const bool counterRead =
            call_([&] { counters_(i) = objectOf(state_.Plc).ReadValue(blocks_(i).NameDatazsauf); });
        if (!counterRead) {
            markPending(i, true);
        }
        call_([&] {
            logTrace("DatenVarutoPLC E:" + Variant(state_.SendAllPending).toString() +
                         "#1:" + blocks_(i).NameDatazsauf + "#2:" + counters_(i).toString(),
                     state_);
        });
        bool compared = false;
        if (call_.when([&] {
                const bool equal = AuftragszählerGleich(counters_(i), blocks_(i).DataToPlc,
                                                        call_.procedureName(), state_.Report);
                compared = true;
                return equal && !state_.SendAllPending;
            })) {
            // Only a counter that was read and found equal shows that the PLC holds the block.
            if (counterRead && compared) {
                markPending(i, false);
            }
            return;
        }
        call_.showCommLine([&] { return "DataVarutoPLC read " + name_; }, 2);
        std::int32_t upperBound = -1;
        call_([&] { upperBound = blocks_(i).DataToPlc.array().upperBound(); });
        // A bound that was read means the entry exists (its index is in the table); without one
        // there is nothing to copy.
        if (upperBound >= 0) {
            copyElements(blocks_(i).DataToPlc, blocks_(i).ValueDatazs, upperBound, call_);
        }
        const bool written = call_([&] {
            objectOf(state_.Plc).WriteValue(blocks_(i).NameDatazs, blocks_(i).ValueDatazs);
        });
        markPending(i, !written);
    }

    void markPending(int i, bool pending) {
        call_([&] { blocks_(i).TransferPending = pending; });
    }

    // Reads the server variable `path` of entry i into `field` and checks its dimension; a
    // block that is too short adds " wrong dimension" to the context text and fails.
    void readServerBlock(int i, std::string DataBlock::*path, Variant DataBlock::*field) {
        readChecked(
            i, field,
            [&] {
                return objectOf(dataAccess_)
                    .ValueWithTimeout(blocks_(i).*path, state_.TimerTimeOut);
            },
            [&] { call_.context += " wrong dimension"; });
    }

    // Reads the PLC variable `name` of entry i into `field` and checks its dimension; an array
    // that is too short names the variable in the context text and fails.
    void readPlcArray(int i, std::string DataBlock::*name, Variant DataBlock::*field) {
        readChecked(
            i, field, [&] { return objectOf(state_.Plc).ReadValue(blocks_(i).*name); },
            [&] {
                const DataBlock& block = blocks_(i);
                call_.context = "DataVarutoPLC " + block.*name + " " + digits(block.ValueCount) +
                                " wrong dimension";
            });
    }

    template <class Read, class WrongDimension>
    void readChecked(int i, Variant DataBlock::*field, const Read& read,
                     const WrongDimension& wrongDimension) {
        if (exchanging()) {
            call_([&] { blocks_(i).*field = read(); });
        }
        if (exchanging() && call_.when([&] {
                const DataBlock& block = blocks_(i);
                return !CheckVar(block.*field, block.ValueCount, call_.procedureName(),
                                 state_.Report);
            })) {
            call_([&] {
                wrongDimension();
                failWrongDimension();
            });
        }
    }

    const std::string& name_;
    DataAccess* dataAccess_;
    InterfaceState& state_;
    DataBlockTable& blocks_;
    TransferCall call_;
    // The PLC's order counters read by this call, per entry.
    IndexedTable<Variant, MaxDataBlocks> counters_;
};

}  // namespace

void DatenVarutoPLC(const std::string& name, DataAccess* dataAccess, InterfaceState& state,
                    DataBlockTable& blocks, LanguageSelector* language,
                    const std::string& callerName) {
    TransferToPlc(name, dataAccess, state, blocks, language, callerName).run();
}

void RetryPendingTransfers(DataAccess* dataAccess, InterfaceState& state, DataBlockTable& blocks,
                           LanguageSelector* language, const std::string& callerName) {
    ReportingTrap trap(callerName, "", state.Report);
    for (int i = 1; i <= state.EntryCount.value(); ++i) {
        std::string path;
        if (trap.when([&] { return blocks(i).TransferPending; })) {
            trap([&] { path = blocks(i).PathToPlc; });
            DatenVarutoPLC(path, dataAccess, state, blocks, language, callerName);
        }
    }
}

void ClearPendingTransfers(DataBlockTable& blocks) {
    for (std::size_t i = 1; i <= MaxDataBlocks; ++i) {
        blocks(static_cast<long long>(i)).TransferPending = false;
    }
}

}  // namespace mervane
