#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace mervane::panel {

// One machine of the panel: the arguments of its control's `Init` and its title texts.
struct MachineEntry {
    int number = 0;
    int currentMachine = 0;
    QString designation;
    // The machine's part text in the title, by language number.
    std::map<int, std::string> titles;

    // The key of the machine's part text: "@Orvi.<designation>.Part<number>.0".
    std::string titleKey() const;
};

// The panel file, JSON:
//   { "language": 1031,
//     "machines": [ { "number": 1, "currentMachine": 1, "designation": "Alpha",
//                     "title": { "1031": "Presse", "1033": "Press" } }, ... ] }
struct PanelFile {
    int language = 1031;
    std::vector<MachineEntry> machines;

    // The panel held by `json`; fails with a `Failure` saying what is wrong.
    static PanelFile parse(const QByteArray& json);
    // The panel of the file at `path`; fails with a `Failure` when it cannot be read.
    static PanelFile load(const QString& path);
};

}  // namespace mervane::panel
