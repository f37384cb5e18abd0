#include "qt/OrviWidget.h"

#include "log/ErrorReport.h"
#include "qt/Twips.h"

namespace mervane::qt {

OrviWidget::OrviWidget(QWidget* parent) : OrviWidget(defaultOrviEnvironment(), parent) {}

OrviWidget::OrviWidget(OrviEnvironment& environment, QWidget* parent)
    : QWidget(parent), children_(*this, environment.language) {
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(background);
    setAutoFillBackground(true);
    resize(sizeHint());

    orvi_ = std::make_unique<Orvi>(OrviServices{children_, environment.server, environment.plc,
                                                environment.clock, environment.viewer,
                                                environment.libraryFolder});

    connect(&children_.qtimer(), &QTimer::timeout, this, [this] { orvi_->Timer_Timer(); });
    connect(children_.commandReset, &QPushButton::clicked, this,
            [this] { orvi_->CommandReset_Click(); });
    connect(children_.commandLevel, &QPushButton::clicked, this,
            [this] { orvi_->CommandLevel_Click(); });
    connect(children_.commandLogFile, &QPushButton::clicked, this,
            [this] { orvi_->CommandLogFile_Click(); });
    connect(&environment.language, &PanelLanguage::languageChanged, this,
            [this](int language) { orvi_->VWLanguage_LanguageChange(language); });
    for (IndexDisplay* line : {children_.kommText, children_.fehlerText}) {
        connect(line, &IndexDisplay::shownTextChanged, this, &OrviWidget::displayChanged);
    }
    connect(children_.shapeKomm, &LampShape::fillColorChanged, this, &OrviWidget::displayChanged);
}

// The control goes first: its termination still uses the children.
OrviWidget::~OrviWidget() {
    orvi_.reset();
}

// A number outside 16 bits is no machine number: it is reported like any failure of `Init`, and
// the control is not started.
void OrviWidget::Init(int nummer, int aktuelleMaschine, const QString& maschinenBezeichnung) {
    Int16 number;
    Int16 current;
    try {
        number = Int16::checked(nummer);
        current = Int16::checked(aktuelleMaschine);
    } catch (const Failure& failure) {
        ErrMessage(failure.number(), failure.description(), failure.source(),
                   orvi_->interfaceState().ObjectName + ".InitLet", orvi_->interfaceState().Report);
        return;
    }
    std::string designation = maschinenBezeichnung.toStdString();
    orvi_->Init(number, current, designation, true);
}

int OrviWidget::AbsoluteHoehe() {
    return orvi_->AbsoluteHoehe();
}

QSize OrviWidget::sizeHint() const {
    return QSize(twipsToPixels(OrviChildren::DesignWidthTwips, logicalDpiX()),
                 twipsToPixels(OrviChildren::DesignHeightTwips, logicalDpiY()));
}

void OrviWidget::Start(bool value) {
    orvi_->Start(value);
}

void OrviWidget::Refresh(bool value) {
    orvi_->Refresh(value);
}

void OrviWidget::Terminate() {
    bool value = true;
    orvi_->Terminate(value);
}

}  // namespace mervane::qt
