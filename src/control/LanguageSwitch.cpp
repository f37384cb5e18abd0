#include "control/Orvi.h"
#include "control/StationNames.h"
#include "log/ErrorReport.h"
#include "texts/Texts.h"

namespace mervane {

// The panel changed its language (and once at `Init`): the title is looked up again, and both
// message lines are recomposed from their stored texts, without a log line.
void Orvi::VWLanguage_LanguageChange(std::int32_t) {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".VWLanguage_LanguageChange", s.Report);
    const std::string& name = trap.procedureName();
    if (!InitDone) {
        // No machine to name and no line to translate yet.
        return;
    }
    LanguageSelector& language = services_.site.VWLanguage();
    // Lookup and display in one statement: a failure of either leaves the title as it was.
    trap([&] {
        const std::string key =
            titleKey(Machine.MaschinenBezeichnung, std::to_string(Machine.Nummer.value()));
        services_.site.Überschrift().SetText(s.StationId + " - " + language.TextByKey(key));
    });
    SetzeFehlerZeile(s.ErrorLineText, s.ErrorLineTime, s.ErrorNumber, Int16(-1), true, s, name,
                     &language);
    SetzeKommZeile(s.CommLineText, s.CommLineTime, Int16(-1), true, s, name, &language);
}

}  // namespace mervane
