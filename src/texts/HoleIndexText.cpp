#include "log/ErrorReport.h"
#include "texts/Texts.h"

namespace mervane {

std::string HoleIndexText(const std::string& key, const std::string& callerName,
                          LanguageSelector* language, const ReportOrigin& origin) {
    ReportingTrap trap(callerName, "HoleIndexText", origin);
    if (key.find('@') == std::string::npos) {
        // Not a text key: the marked part is shown as it stands.
        return key;
    }
    std::string text;
    trap([&] { text = objectOf(language).GetText(key); });
    return text;
}

}  // namespace mervane
