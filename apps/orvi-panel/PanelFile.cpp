/*
 * Turns the JSON text of a panel file into a PanelFile, failing with a Failure at the first thing
 * wrong. Loading reads the bytes and hands them to parsing, which builds one entry per machine.
 * Each required machine field is checked for its type before it is taken over, so a parsed panel
 * has at least one machine, each with valid numbers and a designation.
 */
#include "apps/orvi-panel/PanelFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "base/Failure.h"
#include "control/StationNames.h"

namespace mervane::panel {
namespace {

Failure badPanel(const QString& what) {
    return Failure(error::TypeMismatch, "panel file: " + what.toStdString(), "orvi-panel");
}

// A whole number within 16 bits, as the control's `Init` takes it.
int machineNumber(const QJsonObject& machine, const QString& field) {
    const QJsonValue value = machine.value(field);
    // A missing or non-numeric field yields 0.5 here and is refused below by isDouble. 7 passes;
    // 7.5 fails because trunc gives 7, and 40000 fails the range.
    const double number = value.toDouble(0.5);
    // The range first: only a number within it may be converted.
    if (!value.isDouble() ||
        !(number >= std::numeric_limits<std::int16_t>::min() &&
          number <= std::numeric_limits<std::int16_t>::max()) ||
        number != std::trunc(number)) {
        throw badPanel("\"" + field + "\" of a machine must be a whole number of 16 bits");
    }
    return static_cast<int>(number);
}

MachineEntry machineOf(const QJsonObject& machine) {
    MachineEntry entry;
    entry.number = machineNumber(machine, QStringLiteral("number"));
    entry.currentMachine = machineNumber(machine, QStringLiteral("currentMachine"));
    if (!machine.value(QStringLiteral("designation")).isString()) {
        throw badPanel(QStringLiteral("\"designation\" of a machine must be a text"));
    }
    entry.designation = machine.value(QStringLiteral("designation")).toString();
    // A missing title, or one that is not an object, gives an empty object, so the machine simply
    // has no titles.
    const QJsonObject titles = machine.value(QStringLiteral("title")).toObject();
    for (auto title = titles.begin(); title != titles.end(); ++title) {
        bool isNumber = false;
        const int language = title.key().toInt(&isNumber);
        if (!isNumber || !title.value().isString()) {
            throw badPanel("the title \"" + title.key() +
                           "\" must be a language number and a text");
        }
        entry.titles[language] = title.value().toString().toStdString();
    }
    return entry;
}

}  // namespace

std::string MachineEntry::titleKey() const {
    // Qualified because the member of the same name hides the free function here.
    return mervane::titleKey(designation.toStdString(), std::to_string(number));
}

PanelFile PanelFile::parse(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw badPanel(error.errorString() + " at offset " + QString::number(error.offset));
    }
    // A root that is not an object becomes an empty one and ends below as "no machines".
    const QJsonObject root = document.object();
    PanelFile panel;
    if (root.contains(QStringLiteral("language"))) {
        panel.language = machineNumber(root, QStringLiteral("language"));
    }
    // A list element that is not an object also becomes empty and fails on its missing "number".
    for (const QJsonValue machine : root.value(QStringLiteral("machines")).toArray()) {
        panel.machines.push_back(machineOf(machine.toObject()));
    }
    if (panel.machines.empty()) {
        throw badPanel(QStringLiteral("no machines"));
    }
    return panel;
}

PanelFile PanelFile::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(error::FileNotFound, "panel file not found: " + path.toStdString(),
                      "orvi-panel");
    }
    return parse(file.readAll());
}

}  // namespace mervane::panel
