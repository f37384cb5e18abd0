#include "apps/orvi-panel/PanelWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "base/Failure.h"

namespace mervane::panel {
namespace {

constexpr int ShownReports = 200;

// The language's own name from the text database, else its number.
QString languageName(const qt::TextDatabase& texts, int language) {
    try {
        return QStringLiteral("%1 %2").arg(language).arg(
            QString::fromStdString(texts.text("@Panel.Language", language)));
    } catch (const Failure&) {
        return QString::number(language);
    }
}

QComboBox* languageSwitch(qt::PanelLanguage& language, QWidget* parent) {
    auto* languages = new QComboBox(parent);
    languages->setObjectName(QStringLiteral("languageSwitch"));
    for (int number : language.texts().languages()) {
        languages->addItem(languageName(language.texts(), number), number);
    }
    languages->setCurrentIndex(languages->findData(language.current()));
    QObject::connect(languages, &QComboBox::currentIndexChanged, parent,
                     [&language, languages](int index) {
                         language.setCurrent(languages->itemData(index).toInt());
                     });
    return languages;
}

QGroupBox* reportList(qt::ErrorReportList& reports, QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral("Error reports"), parent);
    auto* list = new QListWidget(box);
    list->setObjectName(QStringLiteral("errorReports"));
    list->setMinimumHeight(110);
    QObject::connect(&reports, &qt::ErrorReportList::added, list, [list](const QString& report) {
        list->addItem(report);
        while (list->count() > ShownReports) {
            delete list->takeItem(0);
        }
        list->scrollToBottom();
    });
    (new QVBoxLayout(box))->addWidget(list);
    return box;
}

}  // namespace

PanelWindow::PanelWindow(const PanelFile& file, qt::OrviEnvironment& environment,
                         qt::ErrorReportList& reports, QWidget* simulation, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("Mervane operator panel"));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Mervane operator panel"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(new QLabel(QStringLiteral("Language"), this));
    header->addWidget(languageSwitch(environment.language, this));
    layout->addLayout(header);

    for (std::size_t i = 0; i < file.machines.size(); ++i) {
        auto* control = new qt::OrviWidget(environment, this);
        control->setFixedSize(control->sizeHint());
        layout->addWidget(control);
        controls_.push_back(control);
    }

    auto* simulationBox = new QGroupBox(QStringLiteral("Simulation"), this);
    (new QVBoxLayout(simulationBox))->addWidget(simulation);
    layout->addWidget(simulationBox);
    layout->addWidget(reportList(reports, this));
}

}  // namespace mervane::panel
