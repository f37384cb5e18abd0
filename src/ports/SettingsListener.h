#pragma once

#include <functional>
#include <string>

namespace mervane {

// Hears of every value the control is about to write to its settings file (the scripted runner
// traces them); a host passes it in the control's services.
using SettingsWriteListener = std::function<void(const std::string& section, const std::string& key,
                                                 const std::string& value)>;

}  // namespace mervane
