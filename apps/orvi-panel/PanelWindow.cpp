/*
 * Builds the panel's screen and keeps it in step with the error reports. The constructor stacks
 * the header, the machine rows, the optional simulation box and the report table, in that order,
 * because sizes are taken from rows already built. A click on a machine's count goes through
 * showReportsOf, which sets the table's filter, the checked buttons and the label together.
 * Signals of the report list refresh the counts, and a language change rewrites the table's
 * headings and the label.
 */
#include "apps/orvi-panel/PanelWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "base/Failure.h"

namespace mervane::panel {
namespace {

// Used only for the window's first height; the user can then resize it.
constexpr int ShownMachineRows = 6;
constexpr std::size_t RowsPerBlock = 32;

// The language's own name from the text database, else its number.
QString languageName(const textdb::TextDatabase& texts, int language) {
    // A language without a name text still has to be selectable, so the Failure of the lookup ends
    // here.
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
    // Selected before the signal is connected, so that filling the box does not set the language
    // again.
    languages->setCurrentIndex(languages->findData(language.current()));
    QObject::connect(languages, &QComboBox::currentIndexChanged, parent,
                     [&language, languages](int index) {
                         language.setCurrent(languages->itemData(index).toInt());
                     });
    return languages;
}

// Works for any widget with a setText, here labels and buttons.
template <class Widget>
Widget* labelled(Widget* widget, const char* key, const qt::PanelLanguage& language) {
    language.follow(widget, key, [widget](const QString& text) { widget->setText(text); });
    return widget;
}

QGroupBox* group(const char* name, const char* key, const qt::PanelLanguage& language,
                 QWidget* parent) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    language.follow(box, key, [box](const QString& text) { box->setTitle(text); });
    return box;
}

// The area takes ownership of the content, and the content widens with the area as long as it
// fits.
QScrollArea* scrolling(QWidget* content, const char* name, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QString::fromUtf8(name));
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

}  // namespace

PanelWindow::PanelWindow(const std::vector<plant::Machine>& machines,
                         qt::OrviEnvironment& environment, qt::ErrorReportList& reports,
                         QWidget* simulation, QWidget* parent)
    : QWidget(parent), reports_(reports), language_(environment.language) {
    // Taken from the environment because the language switch changes it, which the const member
    // language_ does not allow.
    qt::PanelLanguage& language = environment.language;
    language.follow(this, "@Panel.Heading", [this](const QString& text) { setWindowTitle(text); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* header = new QHBoxLayout;
    auto* heading = labelled(new QLabel(this), "@Panel.Heading", language);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(labelled(new QLabel(this), "@Panel.LanguageLabel", language));
    header->addWidget(languageSwitch(language, this));
    layout->addLayout(header);

    // Fills controls_, whose first entry gives the row height next; the list of machines must
    // therefore not be empty.
    machines_ = scrolling(machineRows(machines, environment), "machines", this);
    const int rowHeight = controls_.front()->sizeHint().height() + layout->spacing();
    // At least one whole row stays visible however the splitter is dragged.
    machines_->setMinimumHeight(rowHeight + 2);
    // A few machines take only the room they need; the rest goes to the reports.
    machines_->setMaximumHeight(machines_->widget()->sizeHint().height() +
                                machines_->horizontalScrollBar()->sizeHint().height());

    auto* parts = new QSplitter(Qt::Vertical, this);
    parts->setObjectName(QStringLiteral("parts"));
    // Dragging a handle can make a part small but not hide it.
    parts->setChildrenCollapsible(false);
    parts->addWidget(machines_);
    parts->setStretchFactor(0, 3);
    if (simulation != nullptr) {
        auto* simulationBox = group("simulation", "@Panel.Simulation", language, this);
        (new QVBoxLayout(simulationBox))->addWidget(scrolling(simulation, "simulationRows", this));
        parts->addWidget(simulationBox);
        parts->setStretchFactor(1, 1);
    }
    parts->addWidget(reportPart(language));
    // The report part is the last one: index 2 with a simulation box, index 1 without.
    parts->setStretchFactor(parts->count() - 1, 2);
    layout->addWidget(parts, 1);

    // The window's first size: what its parts ask for, but never more than the screen holds.
    const QSize available = screen()->availableSize();
    setMaximumSize(available);
    const int wanted = machines_->widget()->sizeHint().width() +
                       machines_->verticalScrollBar()->sizeHint().width() + 40;
    // With a heading of 24, rows of 80 and 1000 available, the sum 24 + 480 + 520 = 1024 is cut to
    // 1000.
    resize(std::min(wanted, available.width()),
           std::min(heading->sizeHint().height() + rowHeight * ShownMachineRows + 520,
                    available.height()));
}

QWidget* PanelWindow::machineRows(const std::vector<plant::Machine>& machines,
                                  qt::OrviEnvironment& environment) {
    // Made without a parent; the scroll area that receives it becomes its owner.
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    // The rows are grouped in blocks, each row a widget of its own: a repaint of one control then
    // looks at a few siblings instead of at every other control of the panel.
    QWidget* block = nullptr;
    for (const plant::Machine& machine : machines) {
        // Counts the controls made so far, so it has to be tested before this row's control is
        // added. 70 machines give blocks of 32, 32 and 6 rows.
        if (controls_.size() % RowsPerBlock == 0) {
            block = new QWidget(rows);
            (new QVBoxLayout(block))->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(block);
        }
        auto* rowWidget = new QWidget(block);
        block->layout()->addWidget(rowWidget);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto* control = new qt::OrviWidget(environment, rowWidget);
        control->setFixedSize(control->sizeHint());
        row->addWidget(control);
        controls_.push_back(control);

        auto* count = new QToolButton(rowWidget);
        count->setObjectName(QStringLiteral("reportCount"));
        count->setAutoRaise(true);
        count->setCheckable(true);
        count->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        count->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const QString station = QString::fromStdString(machine.stationId);
        // The index of the entry added next, so this line must come before the push_back. Indices
        // stay valid when counts_ grows, where pointers would not. Machines sharing a station id
        // are collected under one key.
        countsOfStation_[station].push_back(counts_.size());
        counts_.push_back(Count{station, count});
        // A checkable button has already switched when clicked arrives, so `on` is the new state:
        // a second click on the same count shows every station again.
        connect(count, &QToolButton::clicked, this,
                [this, station](bool on) { showReportsOf(on ? station : QString()); });
        language_.follow(count, "@Panel.ReportCount.Tip",
                         [count](const QString& text) { count->setToolTip(text); });
        // Gives the button its number at once, since reports may have arrived before the window
        // was built.
        showCount(counts_.back());
        row->addWidget(count, 0, Qt::AlignVCenter);
        row->addStretch();
    }
    layout->addStretch();
    // A station with no machine here finds an empty list, so its report changes no count.
    connect(&reports_, &qt::ErrorReportList::added, this, [this](const QString& station) {
        for (std::size_t machine : countsOfStation_.value(station)) {
            showCount(counts_[machine]);
        }
    });
    // Clearing concerns every station, so each button is written again.
    connect(&reports_, &qt::ErrorReportList::cleared, this, [this] {
        for (const Count& count : counts_) {
            showCount(count);
        }
    });
    return rows;
}

QWidget* PanelWindow::reportPart(qt::PanelLanguage& language) {
    auto* box = group("errorReportsBox", "@Panel.ErrorReports", language, this);
    auto* tools = new QHBoxLayout;
    shownLabel_ = new QLabel(box);
    tools->addWidget(shownLabel_, 1);
    auto* showAll = labelled(new QPushButton(box), "@Panel.ShowAll", language);
    showAll->setObjectName(QStringLiteral("showAllReports"));
    connect(showAll, &QPushButton::clicked, this, [this] { showReportsOf(QString()); });
    tools->addWidget(showAll);
    auto* clear = labelled(new QPushButton(box), "@Panel.Clear", language);
    clear->setObjectName(QStringLiteral("clearReports"));
    connect(clear, &QPushButton::clicked, &reports_, &qt::ErrorReportList::clear);
    tools->addWidget(clear);

    // The table shows the reports through this proxy, so narrowing to a station hides rows without
    // removing them from the list.
    shown_.setSourceModel(&reports_);
    shown_.setFilterRole(qt::ErrorReportList::StationRole);
    table_ = new QTableView(box);
    table_->setObjectName(QStringLiteral("errorReports"));
    table_->setModel(&shown_);
    table_->setMinimumHeight(110);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Not needed: the description column takes the width that the others leave, and long texts are
    // elided.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Settings for a single column need the model to be set already, as a header without a model
    // has no sections.
    columns->setSectionResizeMode(qt::ErrorReportList::Description, QHeaderView::Stretch);
    columns->resizeSection(qt::ErrorReportList::Time, 70);
    columns->resizeSection(qt::ErrorReportList::Count, 60);
    columns->resizeSection(qt::ErrorReportList::Station, 130);
    columns->resizeSection(qt::ErrorReportList::Number, 70);
    columns->resizeSection(qt::ErrorReportList::Procedure, 220);

    // These texts are fetched together again at each language change. The label is included
    // because it may contain the station's name, which a plain followed text could not fill in.
    const auto showHeaders = [this] {
        reports_.setHeaders(
            {language_.shown("@Panel.Column.Time"), language_.shown("@Panel.Column.Count"),
             language_.shown("@Panel.Column.Station"), language_.shown("@Panel.Column.Number"),
             language_.shown("@Panel.Column.Description"),
             language_.shown("@Panel.Column.Procedure")});
        showShownStation();
    };
    // The first call fills the headings and the label, which would otherwise stay empty until the
    // language changes. It needs shownLabel_ to exist.
    showHeaders();
    connect(&language, &qt::PanelLanguage::languageChanged, this, showHeaders);

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(tools);
    layout->addWidget(table_);
    return box;
}

void PanelWindow::showReportsOf(const QString& station) {
    shownStation_ = station;
    // An empty pattern lets every row through. Otherwise the anchors demand the whole name, so
    // "Press1" does not also show "Press10", and escaping makes a dot in a name match only a dot.
    shown_.setFilterRegularExpression(
        station.isEmpty()
            ? QRegularExpression()
            : QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(station))));
    for (const Count& count : counts_) {
        // setChecked does not emit clicked, so this does not call back into showReportsOf. It also
        // unchecks the previously chosen machine and checks every button of the same station.
        count.button->setChecked(!station.isEmpty() && count.station == station);
    }
    showShownStation();
}

// Asks the report list for the number instead of counting here, so the button cannot drift from
// the list.
void PanelWindow::showCount(const Count& count) {
    count.button->setText(QString::number(reports_.countOf(count.station)));
}

// Called after a change of station and after a change of language, as the text depends on both.
void PanelWindow::showShownStation() {
    shownLabel_->setText(shownStation_.isEmpty()
                             ? language_.shown("@Panel.ShownAll")
                             : language_.shown("@Panel.ShownStation").arg(shownStation_));
}

}  // namespace mervane::panel
