#pragma once

#include <string>

#include "base/Int16.h"
#include "base/Variant.h"
#include "ports/LanguagePorts.h"
#include "ports/ServerPorts.h"
#include "state/ControlData.h"

namespace mervane {

// True when `value` is an array whose upper bound reaches `dimension`.
bool CheckVar(const Variant& value, Int16 dimension, const std::string& callerName,
              const ReportOrigin& origin);

// True when the PLC's order counter equals the order counter at the head of `block`.
bool AuftragszählerGleich(const Variant& counter, const Variant& block,
                          const std::string& callerName, const ReportOrigin& origin);

// Moves the blocks whose server variable is `name` ("All": every block) from the server to the
// PLC under the order-counter handshake; with `SendAllPending` first the initial pass.
void DatenVarutoPLC(const std::string& name, DataAccess* dataAccess, InterfaceState& state,
                    DataBlockTable& blocks, LanguageSelector* language,
                    const std::string& callerName);

// Runs the transfer to the PLC again for every block whose last transfer could not read the
// PLC's order counter or write the block, as a change notification of its server variable would.
void RetryPendingTransfers(DataAccess* dataAccess, InterfaceState& state, DataBlockTable& blocks,
                           LanguageSelector* language, const std::string& callerName);

// Forgets every pending transfer; the complete transfer that follows a reset, a new connection,
// an `Init` or the termination writes every block anyway.
void ClearPendingTransfers(DataBlockTable& blocks);

// Moves every block whose PLC order counter changed from the PLC to the server.
void DatenPLCtoVaru(DataAccess* dataAccess, InterfaceState& state, DataBlockTable& blocks,
                    LanguageSelector* language, const std::string& callerName);

}  // namespace mervane
