/*
 * Builds the grid of fault controls and wires each one straight to the simulated world. A
 * station's switches and status list act on its StationFaults or on the PLC program, and the last
 * row acts on the whole backend. The pane keeps no state of its own: the connected lambdas hold
 * references to the backend, the stations and the program, all of which must outlive it.
 */
#include "apps/orvi-panel/SimulationPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <functional>

namespace mervane::panel {
namespace {

constexpr int ReadyAnswer = 1;

// Each item's data carries the status to answer, so the shown text can change with the language
// without touching what is sent.
QComboBox* statusAnswers(const qt::PanelLanguage& language, QWidget* parent) {
    auto* answers = new QComboBox(parent);
    answers->setObjectName(QStringLiteral("statusAnswer"));
    answers->addItem(QString(), ReadyAnswer);
    for (int status : {0, 2, 3, 4, 7}) {
        answers->addItem(QString::number(status), status);
    }
    // The invalid QVariant marks the choice where the status query fails; the item must stay last,
    // because its text is set by that position.
    answers->addItem(QString(), QVariant());
    language.follow(answers, "@Panel.Sim.Ready",
                    [answers](const QString& text) { answers->setItemText(0, text); });
    language.follow(answers, "@Panel.Sim.NoAnswer", [answers](const QString& text) {
        answers->setItemText(answers->count() - 1, text);
    });
    return answers;
}

// `onToggle` runs only when the box changes, so its initial unchecked state is not reported to the
// simulation.
QCheckBox* switchFor(const char* name, const char* key, const qt::PanelLanguage& language,
                     QWidget* parent, std::function<void(bool)> onToggle) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    language.follow(box, key, [box](const QString& text) { box->setText(text); });
    QObject::connect(box, &QCheckBox::toggled, parent, std::move(onToggle));
    return box;
}

QLabel* label(const char* key, const qt::PanelLanguage& language, QWidget* parent) {
    auto* shown = new QLabel(parent);
    language.follow(shown, key, [shown](const QString& text) { shown->setText(text); });
    return shown;
}

QLabel* stationLabel(const std::string& station, QWidget* parent) {
    const QString name = QString::fromStdString(station);
    auto* shown = new QLabel(parent);
    shown->setText(
        shown->fontMetrics().elidedText(name, Qt::ElideMiddle, SimulationPane::StationWidth));
    shown->setToolTip(name);
    return shown;
}

}  // namespace

// The lambdas keep references to elements of `stations`, so the vector must not reallocate while
// the pane lives.
SimulationPane::SimulationPane(sim::SimBackend& backend, std::vector<StationFaults>& stations,
                               hosting::SimulatedPlcProgram* plcProgram, bool simulatedServer,
                               const qt::PanelLanguage& language, QWidget* parent)
    : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->addWidget(label("@Panel.Sim.Station", language, this), 0, 0);
    if (simulatedServer) {
        grid->addWidget(label("@Panel.Sim.StatusAnswer", language, this), 0, 1);
    }
    for (std::size_t i = 0; i < stations.size(); ++i) {
        StationFaults& faults = stations[i];
        const int row = static_cast<int>(i) + 1;
        // Columns are handed out as controls are added, so a row without server controls has its
        // PLC switches directly after the name.
        int column = 0;
        grid->addWidget(stationLabel(faults.variables().station, this), row, column++);
        if (simulatedServer) {
            QComboBox* answers = statusAnswers(language, this);
            // Connected after the list is filled, so the index change caused by adding the first
            // item does not set an answer.
            connect(answers, &QComboBox::currentIndexChanged, this, [&faults, answers](int index) {
                const QVariant answer = answers->itemData(index);
                faults.setStatusAnswer(answer.isValid() ? std::optional<int>(answer.toInt())
                                                        : std::nullopt);
            });
            grid->addWidget(answers, row, column++);
            grid->addWidget(switchFor("serverReadsFail", "@Panel.Sim.ServerReadsFail", language,
                                      this, [&faults](bool on) { faults.setServerReadsFail(on); }),
                            row, column++);
            grid->addWidget(switchFor("serverWritesFail", "@Panel.Sim.ServerWritesFail", language,
                                      this, [&faults](bool on) { faults.setServerWritesFail(on); }),
                            row, column++);
        }
        if (plcProgram != nullptr) {
            grid->addWidget(switchFor("plcUnreachable", "@Panel.Sim.PlcUnreachable", language, this,
                                      [&faults](bool on) { faults.setPlcFails(on); }),
                            row, column++);
            grid->addWidget(switchFor("plcProgramStopped", "@Panel.Sim.PlcStopped", language, this,
                                      [plcProgram, i](bool on) { plcProgram->setRunning(i, !on); }),
                            row, column++);
        }
    }
    if (simulatedServer) {
        grid->addWidget(
            switchFor("refuseConnections", "@Panel.Sim.RefuseConnections", language, this,
                      [&backend](bool on) { setConnectionsRefused(backend, on); }),
            static_cast<int>(stations.size()) + 1, 0, 1, 3);
    }
    // A full row takes columns 0 to 5: name, status answer, two server and two PLC switches. The
    // empty column 6 takes the spare width and keeps them together on the left.
    grid->setColumnStretch(6, 1);
}

}  // namespace mervane::panel
