#include "exchange/Exchange.h"
#include "exchange/TransferCall.h"

namespace mervane {

// Every entry whose PLC order counter differs from the one remembered at its last transfer is
// copied, in the server's own array form, into the server's block from the PLC. The counter is
// remembered only once the block is on the server, so a block that did not get there is taken
// over on a later call.
void DatenPLCtoVaru(DataAccess* dataAccess, InterfaceState& state, DataBlockTable& blocks,
                    LanguageSelector* language, const std::string& callerName) {
    TransferCall call(callerName, "DatenPLCtoVaru", state, language);
    IndexedTable<Variant, MaxDataBlocks> counters;
    const auto exchanging = [&] { return state.State == 1; };

    const int entryCount = state.EntryCount.value();
    for (int i = 1; i <= entryCount; ++i) {
        if (!exchanging()) {
            continue;
        }
        // A counter that cannot be read tells nothing about the PLC's block: the entry waits
        // for a later call instead of being compared as 0.
        if (!call([&] { counters(i) = objectOf(state.Plc).ReadValue(blocks(i).NameDatavsauf); })) {
            continue;
        }
        if (!exchanging()) {
            continue;
        }
        if (call.when([&] { return counters(i).toDouble() == state.LastOrderCounter(i); })) {
            continue;
        }
        call([&] { call.context = "DataPLCtoVaru " + blocks(i).BlockName; });
        call.showCommLine([&] { return call.context; }, 2);
        // Without the PLC's block there is nothing new to send; the previous one stays where it
        // is and the counter is not remembered.
        if (!call([&] {
                blocks(i).ValueDatavs = objectOf(state.Plc).ReadValue(blocks(i).NameDatavs);
            })) {
            continue;
        }
        std::int32_t upperBound = -1;
        call([&] { upperBound = blocks(i).DataFromPlc.array().upperBound(); });
        // A bound that was read means the entry exists (its index is in the table); without one
        // there is nothing to copy.
        if (upperBound >= 0) {
            copyElements(blocks(i).ValueDatavs, blocks(i).DataFromPlc, upperBound, call);
        }

        call.useErrorState();
        call([&] {
            const DataBlock& block = blocks(i);
            call.context = "DataPLCtoVaru write " + block.BlockName + " " + block.PathFromPlc +
                           " " + std::to_string(block.ValueCount.value());
        });
        call([&] {
            objectOf(dataAccess)
                .SetValueWithTimeout(blocks(i).PathFromPlc, state.TimerTimeOut,
                                     blocks(i).DataFromPlc);
        });
        call.useReportAndContinue();

        if (exchanging()) {
            call([&] { state.LastOrderCounter(i) = counters(i).toDouble(); });
        }
    }
}

}  // namespace mervane
