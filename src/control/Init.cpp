/*
 * Brings the control from created to running: it reads the settings, derives the server and PLC
 * names from the designation and number, logs them and makes the first timer pass. Most steps run
 * in a trap of their own, so one that fails does not keep the later ones from running. The order
 * matters: the log file name needs the folder read first, and the title needs the station
 * identifier and `InitDone`.
 */
#include "control/Orvi.h"
#include "control/StationNames.h"
#include "exchange/Exchange.h"
#include "log/ErrorReport.h"
#include "log/LogFile.h"
#include "settings/Settings.h"

namespace mervane {
namespace {

constexpr const char* SettingsSection = "General";
constexpr const char* StartBanner = "######################## START #########################";

}  // namespace

void Orvi::Init(Int16& Nummer, Int16& AktuelleMaschine, std::string& MaschinenBezeichnung, bool) {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".InitLet", s.Report);
    const std::string settings = settingsFile();

    trap(
        [&] { s.LogfilePath = LoadIniString(SettingsSection, "LogfilePath", settings, s.Report); });
    // Without a configured folder the log goes beside the library, where the settings file lies
    // too.
    if (trap.when([&] { return s.LogfilePath.empty(); })) {
        trap([&] { s.LogfilePath = services_.libraryFolder; });
    }
    trap([&] {
        s.LogfileSize = LoadIniInteger(SettingsSection, "LogfileSize", settings, s.Report).value();
    });
    if (trap.when([&] { return s.LogfileSize < 1; })) {
        trap([&] { s.LogfileSize = 100; });
    }
    trap([&] {
        s.LogfileLevel = LoadIniInteger(SettingsSection, "LogfileLevel", settings, s.Report);
    });
    // Only negative levels change here: -2 becomes 0, while 7 stays 7 until a click on the level
    // button raises it to 8, above the highest level, and so back to 0.
    if (trap.when([&] { return s.LogfileLevel < 1; })) {
        trap([&] { s.LogfileLevel = Int16(0); });
    }
    trap([&] { services_.site.CommandLevel().SetCaption(std::to_string(s.LogfileLevel.value())); });

    struct TimerSetting {
        const char* key;
        Int16& field;
        std::int16_t replacement;
    };
    // `field` refers into the working record, so assigning it sets the timer itself. Zero is kept
    // as a valid setting; only a negative value gets the replacement, so -1 for `TimerTimeOut`
    // becomes 3.
    for (const TimerSetting& setting :
         {TimerSetting{"TimerNewConnection", s.TimerNewConnection, 300},
          TimerSetting{"TimerTestConnection", s.TimerTestConnection, 10},
          TimerSetting{"TimerTimeOut", s.TimerTimeOut, 3}}) {
        trap([&] {
            setting.field = LoadIniInteger(SettingsSection, setting.key, settings, s.Report);
        });
        if (trap.when([&] { return setting.field < 0; })) {
            trap([&] { setting.field = Int16(setting.replacement); });
        }
    }

    // The record keeps plain pointers to the surface's elements, so these must live as long as
    // they are used through it.
    trap([&] { s.CommLamp = &services_.site.ShapeKomm(); });
    trap([&] { s.CommTextDisplay = &services_.site.KommText(); });
    trap([&] { s.ErrorTextDisplay = &services_.site.FehlerText(); });
    trap([&] { s.LogButton = &services_.site.CommandLogFile(); });

    Machine.AktuelleMaschine = AktuelleMaschine;
    Machine.MaschinenBezeichnung = MaschinenBezeichnung;
    Machine.Nummer = Nummer;
    // Must be set before the language handler is called below, which otherwise returns without
    // composing the title.
    InitDone = true;

    const std::string number = std::to_string(Nummer.value());
    const std::string& designation = MaschinenBezeichnung;
    s.StationId = stationId(designation, number);

    // Bounds the loops that register, release and log the blocks, counted from 1; a higher count
    // needs a description for each further block.
    s.EntryCount = Int16(1);
    ClearPendingTransfers(DataBlocks);
    trap([&] {
        DataBlock& block = DataBlocks(1);
        block.BlockName = "Data";
        block.ValueCount = Int16(219);
        block.PathFromPlc = pathFromPlc(s.StationId);
        block.PathToPlc = pathToPlc(s.StationId);
        // For "Alpha" and 2 this gives "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs2>".
        block.NameDatazs = plcVariableName(designation, "_orvi_datazs", number);
        block.NameDatazsauf = plcVariableName(designation, "_orvi_datazsauf", number);
        block.NameDatavs = plcVariableName(designation, "_orvi_datavs", number);
        block.NameDatavsauf = plcVariableName(designation, "_orvi_datavsauf", number);
    });
    s.StateVariableName = plcVariableName(designation, "_orvi_zustand", number);
    s.Report.U = "Data Interface - Orvi " + number;
    s.LogFileName = s.LogfilePath + "/" + logFileName(s.ObjectName, designation, number);
    s.LogWriteFailing = false;  // a start begins a new series: its first lost line is reported
    s.Report.B = true;
    s.Report.F = 33023;

    const auto log = [&](const std::string& text) { SchreibeLog(text, "T", Int16(0), s); };
    log("");
    log(StartBanner);
    log(s.StationId);
    for (long long i = 1; i <= s.EntryCount.value(); ++i) {
        trap([&] {
            const DataBlock& block = DataBlocks(i);
            for (const std::string& line :
                 {block.BlockName, std::to_string(block.ValueCount.value()), block.PathFromPlc,
                  block.PathToPlc, block.NameDatazs, block.NameDatazsauf, block.NameDatavs,
                  block.NameDatavsauf}) {
                log(line);
            }
        });
    }
    log("");

    // `AbsoluteHoehe` returns this stored height and does not ask the surface again.
    trap([&] { s.ControlHeight = Variant(services_.site.HeightTwips()).toInt32(); });
    trap([&] {
        VWLanguage_LanguageChange(services_.site.VWLanguage().CurrentLanguage().toInt32());
    });
    // The same starting point as after a reset; the pass is made directly, without waiting for a
    // timer tick, unless the control is terminating.
    s.Step = Int16(10);
    s.StepTicks = Int16(0);
    if (trap.when([&] { return !s.Terminating; })) {
        trap([&] { Timer_Timer(); });
    }
}

}  // namespace mervane
