#pragma once

#include <string>

#include "ports/LanguagePorts.h"
#include "state/ControlData.h"

namespace mervane {

// Asks the server for the station's error status, shows its error line and sets `State`; true
// when the exchange may run.
bool SchrittDaten(InterfaceState& state, LanguageSelector* language);

// Computes the state code and writes it to the PLC when it changed or the PLC holds another.
void StatusAuswerten(InterfaceState& state, MachineStatus& machine, MachineStatus& machineWritten,
                     const std::string& callerName);

// Shows lamp colour, communication line and error line, then lets waiting messages run.
void Anzeigen(InterfaceState& state, const std::string& callerName);

// The lamp colour of an exchange state.
Colour lampColour(Int16 state);

}  // namespace mervane
