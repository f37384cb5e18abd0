#include "qt/OrviWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "log/ErrorReport.h"
#include "qt/Twips.h"

namespace mervane::qt {

OrviWidget::OrviWidget(QWidget* parent) : OrviWidget(defaultOrviEnvironment(), parent) {}

OrviWidget::OrviWidget(OrviEnvironment& environment, QWidget* parent)
    : QWidget(parent), children_(*this, environment.language), language_(environment.language) {
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(background);
    setAutoFillBackground(true);
    resize(sizeHint());

    orvi_ = std::make_unique<Orvi>(OrviServices{children_, environment.server, environment.plc,
                                                environment.clock, environment.viewer, executor_,
                                                environment.libraryFolder});

    connect(&children_.qtimer(), &QTimer::timeout, this, forwarding(&Orvi::Timer_Timer));
    connect(children_.commandReset, &QPushButton::clicked, this,
            forwarding(&Orvi::CommandReset_Click));
    connect(children_.commandLevel, &QPushButton::clicked, this,
            forwarding(&Orvi::CommandLevel_Click));
    connect(children_.commandLogFile, &QPushButton::clicked, this,
            forwarding(&Orvi::CommandLogFile_Click));
    connect(&environment.language, &PanelLanguage::languageChanged, this, [this](int language) {
        const ControlCall running(*this);
        orvi_->VWLanguage_LanguageChange(language);
        showStateCode();
    });
    for (IndexDisplay* line : {children_.kommText, children_.fehlerText}) {
        connect(line, &IndexDisplay::shownTextChanged, this, &OrviWidget::displayChanged);
    }
    connect(children_.shapeKomm, &LampShape::fillColorChanged, this, &OrviWidget::displayChanged);
    showStateCode();
}

// The control goes first: its termination still uses the children.
OrviWidget::~OrviWidget() {
    orvi_.reset();
}

// A number outside 16 bits is no machine number: it is reported like any failure of `Init`, and
// the control is not started.
void OrviWidget::Init(int nummer, int aktuelleMaschine, const QString& maschinenBezeichnung) {
    const ControlCall running(*this);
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
    const ControlCall running(*this);
    return orvi_->AbsoluteHoehe();
}

QSize OrviWidget::sizeHint() const {
    return QSize(twipsToPixels(design::WidthTwips, logicalDpiX()),
                 twipsToPixels(design::HeightTwips, logicalDpiY()));
}

void OrviWidget::raise(void (Orvi::*handler)()) {
    forwarding(handler)();
}

void OrviWidget::Start(bool value) {
    const ControlCall running(*this);
    orvi_->Start(value);
}

void OrviWidget::Refresh(bool value) {
    const ControlCall running(*this);
    orvi_->Refresh(value);
}

void OrviWidget::Terminate() {
    const ControlCall running(*this);
    bool value = true;
    orvi_->Terminate(value);
}

void OrviWidget::showStateCode() {
    const int code = orvi_->machine().StatusCode.value();
    if (code == shownStateCode_ && language_.current() == shownLanguage_) {
        return;
    }
    const bool codeChanged = code != shownStateCode_;
    shownStateCode_ = code;
    shownLanguage_ = language_.current();
    // 0 to 5 are the control's own states; any other code is 50 plus the server's status.
    constexpr int HighestOwnCode = 5;
    constexpr int ServerStatusBase = 50;
    const QString meaning =
        code >= 0 && code <= HighestOwnCode
            ? language_.shown("@Panel.StateCode." + std::to_string(code))
            : language_.shown("@Panel.StateCode.Server").arg(code - ServerStatusBase);
    children_.shapeKomm->setToolTip(language_.shown("@Panel.StateCode").arg(code).arg(meaning));
    if (codeChanged) {
        emit displayChanged();
    }
}

// A deferred delete that a message run of the control delivers while one of its calls is
// running is put off until the outermost call has returned.
bool OrviWidget::putOffDeletion(QObject* object, QEvent* event) {
    if (event->type() != QEvent::DeferredDelete || runningCalls_ == 0) {
        return false;
    }
    putOffDeletions_.append(object);
    return true;
}

bool OrviWidget::event(QEvent* event) {
    return putOffDeletion(this, event) || QWidget::event(event);
}

class OrviWidget::HolderWatch final : public QObject {
  public:
    // The watch of the application; made with the first call that runs.
    static HolderWatch& application() {
        static HolderWatch* watch = [] {
            auto* made = new HolderWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *watch;
    }

    void enter(OrviWidget* widget) { running_.append(widget); }
    void leave(OrviWidget* widget) { running_.removeOne(widget); }

  protected:
    // The holders are looked up at each delete, since a layout or the host may move a widget to
    // another parent. The delete is put off by the first running widget that it holds.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DeferredDelete || running_.isEmpty() ||
            !watched->isWidgetType()) {
            return false;
        }
        const auto* holder = static_cast<QWidget*>(watched);
        for (OrviWidget* widget : running_) {
            if (holder != widget && holder->isAncestorOf(widget)) {
                return widget->putOffDeletion(watched, event);
            }
        }
        return false;
    }

  private:
    using QObject::QObject;

    QList<OrviWidget*> running_;
};

OrviWidget::ControlCall::ControlCall(OrviWidget& widget) : widget_(widget) {
    if (widget_.runningCalls_++ > 0) {
        return;
    }
    HolderWatch::application().enter(&widget_);
}

// The put-off deletes are posted anew, as `deleteLater` posts them (which may ignore a request
// for an object that already had one).
OrviWidget::ControlCall::~ControlCall() {
    if (--widget_.runningCalls_ > 0) {
        return;
    }
    widget_.showStateCode();
    HolderWatch::application().leave(&widget_);
    for (const QPointer<QObject>& object : std::exchange(widget_.putOffDeletions_, {})) {
        if (object) {
            QCoreApplication::postEvent(object, new QDeferredDeleteEvent);
        }
    }
}

}  // namespace mervane::qt
