// The panel file: any input gives a panel or fails as a `Failure`; a panel's numbers lie within
// 16 bits, and the panel written back as JSON reads as the same panel.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "FuzzCheck.h"
#include "apps/orvi-panel/PanelFile.h"
#include "base/Failure.h"

namespace {

using mervane::fuzz::check;
using mervane::panel::MachineEntry;
using mervane::panel::PanelFile;

// The parameter is an int, so a number such as 40000 arrives whole and fails; a 16-bit parameter
// would narrow it before the test. Both limits, -32768 and 32767, pass.
bool isInt16(int number) {
    return number >= std::numeric_limits<std::int16_t>::min() &&
           number <= std::numeric_limits<std::int16_t>::max();
}

// Writes just the fields that `sameMachine` and the language check compare; a field added there
// has to be written here too, or the second parse cannot give it back.
QByteArray jsonOf(const PanelFile& panel) {
    QJsonArray machines;
    for (const MachineEntry& machine : panel.machines) {
        QJsonObject titles;
        // JSON object keys are text, so language 7 becomes the key "7".
        for (const auto& [language, title] : machine.titles) {
            titles.insert(QString::number(language), QString::fromStdString(title));
        }
        // A machine without titles still gets an empty `title` object.
        machines.append(QJsonObject{{"number", machine.number},
                                    {"currentMachine", machine.currentMachine},
                                    {"designation", machine.designation},
                                    {"title", titles}});
    }
    return QJsonDocument(QJsonObject{{"language", panel.language}, {"machines", machines}})
        .toJson();
}

bool sameMachine(const MachineEntry& a, const MachineEntry& b) {
    return a.number == b.number && a.currentMachine == b.currentMachine &&
           a.designation == b.designation && a.titles == b.titles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    PanelFile panel;
    try {
        panel = PanelFile::parse(
            QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
    } catch (const mervane::Failure&) {
        // A `Failure` is a permitted outcome; any other exception leaves the function and ends the
        // fuzzer as a finding.
        return 0;
    }
    check(!panel.machines.empty(), "a panel has machines");
    check(isInt16(panel.language), "the language is a 16-bit number");
    for (const MachineEntry& machine : panel.machines) {
        check(isInt16(machine.number) && isInt16(machine.currentMachine),
              "the machine numbers are 16-bit numbers");
    }
    // Outside the try block on purpose: text made from an accepted panel has to parse, so even a
    // `Failure` here is a finding.
    const PanelFile again = PanelFile::parse(jsonOf(panel));
    // With both end iterators given, `std::equal` also compares the lengths, so a lost or added
    // machine fails, as does a changed order.
    check(again.language == panel.language &&
              std::equal(again.machines.begin(), again.machines.end(), panel.machines.begin(),
                         panel.machines.end(), sameMachine),
          "the panel written back reads the same");
    return 0;
}
