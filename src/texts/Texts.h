#pragma once

#include <string>

#include "base/DateTime.h"
#include "base/Int16.h"
#include "ports/LanguagePorts.h"
#include "state/ControlData.h"

namespace mervane {

// The text of `key` in the panel's language when the key holds an "@"; otherwise the key itself.
// A failed lookup is reported and gives an empty text.
std::string HoleIndexText(const std::string& key, const std::string& callerName,
                          LanguageSelector* language, const ReportOrigin& origin);

// Sets the communication line: stores text and time, translates its marked key, composes
// `CommLineShown` and logs it (kind "K", level 1) when the threshold allows.
void SetzeKommZeile(const std::string& text, DateTime time, Int16 logThreshold, bool forceLookup,
                    InterfaceState& state, const std::string& callerName,
                    LanguageSelector* language);

// Sets the error line likewise, with its number in front; logs it with kind "E", level 0.
void SetzeFehlerZeile(const std::string& text, DateTime time, Int16 errorNumber, Int16 logThreshold,
                      bool forceLookup, InterfaceState& state, const std::string& callerName,
                      LanguageSelector* language);

// Minutes and seconds of `seconds`, each at least two digits: 300 gives "05:00".
std::string ZeitString(double seconds, const std::string& callerName, const ReportOrigin& origin);

}  // namespace mervane
