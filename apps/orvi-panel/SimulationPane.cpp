#include "apps/orvi-panel/SimulationPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <functional>

namespace mervane::panel {
namespace {

QComboBox* statusAnswers(QWidget* parent) {
    auto* answers = new QComboBox(parent);
    answers->addItem(QStringLiteral("1 ready"), 1);
    for (int status : {0, 2, 3, 4, 7}) {
        answers->addItem(QString::number(status), status);
    }
    answers->addItem(QStringLiteral("no answer"), QVariant());
    return answers;
}

QCheckBox* switchFor(const QString& text, QWidget* parent, std::function<void(bool)> onToggle) {
    auto* box = new QCheckBox(text, parent);
    QObject::connect(box, &QCheckBox::toggled, parent, std::move(onToggle));
    return box;
}

}  // namespace

SimulationPane::SimulationPane(sim::SimBackend& backend, std::vector<StationFaults>& stations,
                               SimulatedPlcProgram& plcProgram, QWidget* parent)
    : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Station"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Status answer"), this), 0, 1);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        StationFaults& faults = stations[i];
        const int row = static_cast<int>(i) + 1;
        grid->addWidget(new QLabel(QString::fromStdString(faults.variables().station), this), row,
                        0);
        QComboBox* answers = statusAnswers(this);
        connect(answers, &QComboBox::currentIndexChanged, this, [&faults, answers](int index) {
            const QVariant answer = answers->itemData(index);
            faults.setStatusAnswer(answer.isValid() ? std::optional<int>(answer.toInt())
                                                    : std::nullopt);
        });
        grid->addWidget(answers, row, 1);
        grid->addWidget(switchFor(QStringLiteral("server reads fail"), this,
                                  [&faults](bool on) { faults.setServerReadsFail(on); }),
                        row, 2);
        grid->addWidget(switchFor(QStringLiteral("server writes fail"), this,
                                  [&faults](bool on) { faults.setServerWritesFail(on); }),
                        row, 3);
        grid->addWidget(switchFor(QStringLiteral("PLC unreachable"), this,
                                  [&faults](bool on) { faults.setPlcFails(on); }),
                        row, 4);
        grid->addWidget(switchFor(QStringLiteral("PLC program stopped"), this,
                                  [&plcProgram, i](bool on) { plcProgram.setRunning(i, !on); }),
                        row, 5);
    }
    grid->addWidget(switchFor(QStringLiteral("server refuses new connections"), this,
                              [&backend](bool on) { setConnectionsRefused(backend, on); }),
                    static_cast<int>(stations.size()) + 1, 0, 1, 3);
}

}  // namespace mervane::panel
