/*
 * Checks what OrviWidget shows and does as a widget: layout, fonts, colours, tooltips, captions in
 * two languages, saved settings, and its start and end. A test takes a control from QtWorld, calls
 * Init, and runs passes by calling Timer_Timer itself instead of waiting for the timer. It then
 * reads the child widgets, or pixels of a grabbed image where the painting itself matters.
 * Language, clock, backend and settings folder belong to the world, so two controls in one test
 * share them, and a change there reaches both.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "QtWorld.h"
#include "qt/ColourConversion.h"

namespace mervane::qt {
namespace {

// googletest builds a new fixture for each test, so armed faults, clock time and settings files do
// not carry over from one test to the next.
class OrviWidgetTest : public ::testing::Test {
  protected:
    // Gives the same value for both of Init's numbers. The designation is decoded as UTF-8, like
    // the other narrow strings of these tests.
    void init(OrviWidget& control, int number, const char* designation) {
        control.Init(number, number, QString::fromUtf8(designation));
    }
    // Renders the control with its children into an image, which works without showing it on
    // screen. The point is in the control's own coordinates, not those of a child.
    static QColor shownAt(QWidget& control, QPoint point) {
        return control.grab().toImage().pixelColor(point);
    }
    static QString shown(IndexDisplay* display) { return display->text(); }

    QtWorld world;
};

TEST_F(OrviWidgetTest, ChildrenLieAtTheirDesignPositionsAt96Dpi) {
    const auto control = world.placeControl();
    // The pixel values below hold at 96 dpi alone, so at another resolution the test stops here
    // instead of reporting every child as misplaced.
    ASSERT_EQ(control->logicalDpiX(), 96);
    ASSERT_EQ(control->logicalDpiY(), 96);
    EXPECT_EQ(control->size(), QSize(749, 76));
    const struct {
        const char* name;
        QRect pixels;
    } children[] = {
        {"CommandLevel", {726, 45, 20, 26}}, {"CommandLogFile", {665, 45, 57, 26}},
        {"CommandReset", {665, 4, 81, 26}},  {"ShapeKomm", {3, 31, 18, 18}},
        {"FehlerText", {231, 51, 515, 22}},  {"FehlerBeschriftung", {22, 51, 205, 22}},
        {"KommText", {231, 29, 515, 22}},    {"KommBeschriftung", {22, 29, 205, 22}},
        {"Überschrift", {3, 3, 743, 26}},
    };
    for (const auto& child : children) {
        // Children are found by object name, so renaming one in the widget breaks this lookup even
        // when its place is right.
        const QWidget* widget = control->findChild<QWidget*>(QString::fromUtf8(child.name));
        ASSERT_NE(widget, nullptr) << child.name;
        EXPECT_EQ(widget->geometry(), child.pixels) << child.name;
    }
}

TEST_F(OrviWidgetTest, DisplaysUseTheDesignFontsAndShowTheGreyBackground) {
    const auto control = world.placeControl();
    const OrviChildren& children = control->children();
    // pointSizeF keeps the fraction; the integer size could not tell 14.25 from 14.
    EXPECT_EQ(children.überschrift->font().pointSizeF(), 14.25);
    for (const IndexDisplay* line : {children.kommText, children.fehlerText,
                                     children.kommBeschriftung, children.fehlerBeschriftung}) {
        EXPECT_EQ(line->font().pointSizeF(), 9.75);
        EXPECT_TRUE(line->font().bold());
        // The font returns the family that was asked for, so this holds on a machine where it is
        // not installed.
        EXPECT_EQ(line->font().families().front(), "Lucida Sans Unicode");
    }
    // The point lies inside FehlerBeschriftung, which covers y 51 to 72, so it proves that the
    // grey also shows where a label lies.
    EXPECT_EQ(shownAt(*control, {100, 70}), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(OrviWidgetTest, ButtonsStartGreyWithTheirCaptionsAndResetDisabled) {
    const auto control = world.placeControl();
    OrviChildren& children = control->children();
    EXPECT_FALSE(children.commandReset->isEnabled());
    EXPECT_TRUE(children.commandLogFile->isEnabled());
    // Init has not run yet; after it the button shows the log level instead of this caption.
    EXPECT_EQ(children.commandLevel->text(), "Command2");
    EXPECT_EQ(children.commandLogFile->text(), "Log file");
    EXPECT_EQ(children.commandReset->text(), "Reset");
    EXPECT_EQ(children.commandLogFile->BackColor(), colour::Grey);
    // Four pixels in from the button's corner at 665, 45: on its face, clear of the caption in the
    // middle.
    EXPECT_EQ(shownAt(*control, {669, 49}), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(children.qtimer().isActive());
}

TEST_F(OrviWidgetTest, LampShowsTheColourOfTheExchangeState) {
    const auto control = world.placeControl();
    init(*control, 2, "Alpha");
    const struct {
        std::int16_t state;
        QColor colour;
    } states[] = {
        {1, QColor(0, 0x80, 0)}, {2, QColor(0xFF, 0xFF, 0)}, {0, Qt::black},
        {3, QColor(0xC0, 0, 0)}, {5, QColor(0xC0, 0, 0)},    {-1, Qt::black},
    };
    for (const auto& state : states) {
        // Writing the state straight into the working record reaches every colour without playing
        // through an exchange. Step is set again in each round, so that no round depends on what
        // the pass before left there.
        InterfaceState& record = control->control().workingRecordForTest();
        record.Step = Int16(99);  // a pass without step work: only evaluation and display
        record.State = Int16(state.state);
        control->control().Timer_Timer();
        EXPECT_EQ(toQColor(control->children().shapeKomm->FillColor()), state.colour)
            << "State " << state.state;
        // The middle of the lamp: it starts at 3, 31 and is 18 pixels wide and high. The fill
        // colour alone would not show that it is painted.
        EXPECT_EQ(shownAt(*control, {12, 40}), state.colour) << "State " << state.state;
    }
}

// A line that would run under the buttons ends in "…" before them, whole in its tooltip; a
// short one shows whole.
TEST_F(OrviWidgetTest, LinesAndTitleElideBeforeTheButtonsAndShowThemselvesInATooltip) {
    const auto control = world.placeControl();
    const OrviChildren& children = control->children();
    // The log file and reset buttons share this left edge, 665, so it bounds both lines. They
    // start at 231, which leaves 434 pixels for the text.
    const int buttonsLeft = children.commandLogFile->x();
    const QString longText = QStringLiteral("06:00:00 #5: ") + QString(200, QLatin1Char('A'));
    for (IndexDisplay* line : {children.fehlerText, children.kommText}) {
        line->SetTextOff(longText.toStdString());
        EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->objectName().toStdString();
        // Measures the elided text in the line's own font, since an ellipsis at the end does not
        // prove that the text stops before the buttons.
        EXPECT_LE(line->x() + line->fontMetrics().horizontalAdvance(line->shownText()), buttonsLeft)
            << line->objectName().toStdString();
        EXPECT_EQ(line->toolTip(), longText);
        EXPECT_EQ(line->TextOff(), longText.toStdString()) << "the control reads its whole text";
        line->SetTextOff("short");
        EXPECT_EQ(line->shownText(), "short");
        EXPECT_EQ(line->toolTip(), "short");
    }
    children.überschrift->SetText(longText.toStdString());
    EXPECT_TRUE(children.überschrift->shownText().endsWith(QChar(0x2026)));
}

// The lamp says what its state code means, in the panel's language; the buttons say what they do.
TEST_F(OrviWidgetTest, LampAndButtonsHaveTooltips) {
    const auto control = world.placeControl();
    init(*control, 2, "Alpha");
    const LampShape* lamp = control->children().shapeKomm;
    // Init alone sets this tooltip; no pass has run yet.
    EXPECT_EQ(lamp->toolTip(), "Zustandscode 0: Startverzögerung");
    InterfaceState& record = control->control().workingRecordForTest();
    // In state 4 the code shown is 50 plus the server's status: 50 + 2 = 52 and 50 - 3 = 47. In
    // state 5 the status 1 has no effect and the code stays 5.
    const struct {
        std::int16_t state;
        std::int16_t serverStatus;
        const char* tip;
    } states[] = {{5, 1, "Zustandscode 5: Übertragung gescheitert"},
                  {4, 2, "Zustandscode 52: Server meldet 2"},
                  {4, -3, "Zustandscode 47: Server meldet -3"}};
    for (const auto& state : states) {
        record.Step = Int16(99);  // a pass without step work: only evaluation and display
        record.State = Int16(state.state);
        record.ErrorStatusValue = Int16(state.serverStatus);
        control->control().Timer_Timer();
        control->AbsoluteHoehe();  // the end of a call through the widget shows the new code
        EXPECT_EQ(lamp->toolTip(), state.tip);
    }
    // No pass and no call through the widget follows, so the language change itself must rewrite
    // the tooltip. It keeps code 47 from the last row.
    world.language.setCurrent(1033);
    EXPECT_EQ(lamp->toolTip(), "State code 47: the server reports -3");
    EXPECT_EQ(control->children().commandReset->toolTip(), "Reset the connection");
}

TEST_F(OrviWidgetTest, TitleCaptionsAndLinesFollowTheLanguageOfThePanel) {
    const auto alpha = world.placeControl();
    const auto beta = world.placeControl();
    // With the server object failing on every attempt, the control cannot connect and has an error
    // line to translate.
    world.backend.faults.arm("server.create.ServerObject", sim::FaultPlan::Always);
    init(*alpha, 2, "Alpha");
    init(*beta, 3, "Beta");
    // One pass is not enough: the error is reported in the second. Beta gets no pass at all, so
    // its title below comes from Init.
    for (int pass = 0; pass < 2; ++pass) {
        alpha->control().Timer_Timer();
    }
    const OrviChildren& a = alpha->children();
    EXPECT_EQ(shown(a.überschrift), "Alpha_Orvi_2 - Presse");
    EXPECT_EQ(shown(beta->children().überschrift), "Beta_Orvi_3 - Schweißen");
    EXPECT_EQ(shown(a.kommBeschriftung), "Kommunikation:");
    EXPECT_EQ(shown(a.fehlerBeschriftung), "Fehler:");
    EXPECT_EQ(shown(a.fehlerText), "06:00:00 #4: Keine Verbindung");

    world.clock.advanceSeconds(5);
    world.language.setCurrent(1033);
    // Titles and captions are read before the next pass, so they must follow the switch at once;
    // the two message lines are read after one.
    EXPECT_EQ(shown(a.überschrift), "Alpha_Orvi_2 - Press");
    EXPECT_EQ(shown(beta->children().überschrift), "Beta_Orvi_3 - Welding");
    EXPECT_EQ(shown(a.kommBeschriftung), "Communication:");
    EXPECT_EQ(shown(a.fehlerBeschriftung), "Error:");
    alpha->control().Timer_Timer();
    // The clock stands at 06:00:05 by now, yet the line keeps 06:00:00: the text is translated,
    // but the time remains that of the error.
    EXPECT_EQ(shown(a.fehlerText), "06:00:00 #4: No connection");
    EXPECT_TRUE(shown(a.kommText).startsWith("Connecting : ")) << shown(a.kommText).toStdString();
}

TEST_F(OrviWidgetTest, LogButtonTurnsRedAfterAnErrorLineAndGreyWhenTheLogIsOpened) {
    // The command "true" exits at once with success, so the click below opens no real viewer and
    // has nothing to wait for. The variable must stay set until that click.
    const ScopedEnvironment viewer("MERVANE_LOG_VIEWER", "true");
    const auto control = world.placeControl();
    OrviChildren& children = control->children();
    world.backend.faults.arm("server.create.ServerObject", sim::FaultPlan::Always);
    init(*control, 2, "Alpha");
    // The first pass has not failed yet, so there is nothing to reset; the second reports the
    // error, enables Reset and turns the log button red.
    control->control().Timer_Timer();
    EXPECT_FALSE(children.commandReset->isEnabled());
    control->control().Timer_Timer();
    EXPECT_TRUE(children.commandReset->isEnabled());
    EXPECT_EQ(children.commandLogFile->BackColor(), colour::Red);
    EXPECT_EQ(shownAt(*control, {669, 49}), QColor(0xFF, 0, 0));

    children.commandLogFile->click();
    EXPECT_EQ(children.commandLogFile->BackColor(), colour::Grey);
    EXPECT_EQ(shownAt(*control, {669, 49}), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(OrviWidgetTest, LevelButtonShowsAndSavesTheNextLevel) {
    const auto control = world.placeControl();
    init(*control, 2, "Alpha");
    EXPECT_EQ(control->children().commandLevel->text(), "0");
    control->children().commandLevel->click();
    EXPECT_EQ(control->children().commandLevel->text(), "1");
    // Reads the file from disk, since the caption alone would not show that the new level was
    // saved.
    QFile settings(world.folder.filePath("Mervane.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("LogfileLevel=1"));
}

// The settings file shipped beside the library states the values a control takes without one.
TEST_F(OrviWidgetTest, ShippedSettingsGiveTheValuesOfAMissingFile) {
    // This control must be initialised before the file is copied, or both would read the same
    // settings and the comparison would prove nothing.
    const auto withoutFile = world.placeControl();
    init(*withoutFile, 2, "Alpha");
    ASSERT_TRUE(QFile::copy(MERVANE_SHIPPED_SETTINGS, world.folder.filePath("Mervane.ini")));
    const auto shipped = world.placeControl();
    init(*shipped, 3, "Beta");
    // Just the fields that come from the settings are compared; the two records differ in station
    // because of their number and designation.
    const InterfaceState& a = withoutFile->control().interfaceState();
    const InterfaceState& b = shipped->control().interfaceState();
    EXPECT_EQ(b.LogfilePath, a.LogfilePath);
    EXPECT_EQ(b.LogfileSize, a.LogfileSize);
    EXPECT_EQ(b.LogfileLevel, a.LogfileLevel);
    EXPECT_EQ(b.TimerNewConnection, a.TimerNewConnection);
    EXPECT_EQ(b.TimerTestConnection, a.TimerTestConnection);
    EXPECT_EQ(b.TimerTimeOut, a.TimerTimeOut);
}

TEST_F(OrviWidgetTest, HeightIsGivenInTwipsFromInit) {
    const auto control = world.placeControl();
    EXPECT_EQ(control->AbsoluteHoehe(), 0);
    // Called by name through the meta-object, as a host without the C++ type would do it. The
    // lookup fails if Init is no longer invokable with exactly these argument types.
    ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), "Init", Q_ARG(int, 2), Q_ARG(int, 2),
                                          Q_ARG(QString, QStringLiteral("Alpha"))));
    EXPECT_TRUE(control->control().initDone());
    control->resize(749, 100);
    // At 96 dpi a pixel is 1440 / 96 = 15 twips, so the 76 pixels at Init give 1140. The later
    // height of 100 would give 1500 and must not show here.
    EXPECT_EQ(control->property("AbsoluteHoehe").toInt(), 1140);
}

// The host's numbers are wider than the control's: a machine number beyond 16 bits is reported
// and does not start the control.
TEST_F(OrviWidgetTest, InitWithANumberBeyond16BitsIsReportedAndStartsNothing) {
    const auto control = world.placeControl();
    // The largest 16-bit value is 32767. The second number is valid, so the first alone causes the
    // report.
    control->Init(40000, 1, QStringLiteral("Alpha"));
    EXPECT_FALSE(control->control().initDone());
    EXPECT_FALSE(control->children().qtimer().isActive());
    // Init returns normally and the failure arrives as exactly one report, so a host sees no
    // exception.
    ASSERT_EQ(world.reports.rowCount(), 1);
    EXPECT_EQ(world.reports.report(0).procedure, "Orvi.InitLet");
    EXPECT_EQ(world.reports.report(0).number, "6");
}

// A form creates its controls with a parent only, as uic generates it.
TEST_F(OrviWidgetTest, ControlOfAFormUsesTheEnvironmentTheHostInstalled) {
    setDefaultOrviEnvironment(world.environment);
    const auto control = std::make_unique<OrviWidget>(nullptr);
    // The default is taken back right after construction. Everything below must therefore work
    // with the environment the control took when it was made, not one looked up later.
    resetDefaultOrviEnvironment();
    EXPECT_NE(&defaultOrviEnvironment(), &world.environment);
    init(*control, 2, "Alpha");
    control->children().commandLevel->click();
    QFile settings(world.folder.filePath("Mervane.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("LogfileLevel=1"));
    world.language.setCurrent(1033);
    EXPECT_EQ(shown(control->children().kommBeschriftung), "Communication:");
    // The settings file, the language and now the PLC value show that three parts of the installed
    // environment are in use.
    control->Terminate();
    EXPECT_EQ(world.backend.plc.value("Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand2>"),
              Variant(Int16(0)));
}

TEST_F(OrviWidgetTest, TerminateStopsTheTimerAndWritesStateZero) {
    const auto control = world.placeControl();
    init(*control, 2, "Alpha");
    // Without a running timer here, the check after Terminate would pass without proving anything.
    ASSERT_TRUE(control->children().qtimer().isActive());
    QMetaObject::invokeMethod(control.get(), "Terminate");
    EXPECT_FALSE(control->children().qtimer().isActive());
    EXPECT_EQ(world.backend.plc.value("Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand2>"),
              Variant(Int16(0)));
}

}  // namespace
}  // namespace mervane::qt
