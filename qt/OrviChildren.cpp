/*
 * Builds the widgets that lie on a control's surface, places them from coordinates in twips, and
 * connects their texts to the panel's language. The helpers create each widget as a child of the
 * surface, which therefore owns and deletes it. The constructor places everything first, because
 * the stacking, the tab order and the text widths set afterwards depend on the finished widgets.
 */
#include "qt/OrviChildren.h"

#include <QCoreApplication>
#include <algorithm>

#include "qt/Twips.h"

namespace mervane::qt {
namespace {

constexpr double LineFontPoints = 9.75;
constexpr double TitleFontPoints = 14.25;
constexpr double ButtonFontPoints = 8;
// The room kept free between a line's end and the buttons.
constexpr int ButtonGapPixels = 4;

// The display font, with a family of the free fonts for computers without it.
QFont displayFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("Lucida Sans Unicode"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// Returns the child with its own type, so that the callers can go on setting it up or store it
// directly. The surface is passed on for the conversion from twips to pixels.
template <class Child>
Child* placed(Child* child, const char* name, QRect twips, QWidget& surface) {
    child->setObjectName(QString::fromUtf8(name));
    child->setGeometry(pixelRect(twips.x(), twips.y(), twips.width(), twips.height(), surface));
    return child;
}

IndexDisplay* display(const char* name, QRect twips, double points, QWidget& surface) {
    IndexDisplay* child = placed(new IndexDisplay(&surface), name, twips, surface);
    child->setFont(displayFont(points));
    return child;
}

GraphicalButton* button(const char* name, const char* caption, QRect twips, QWidget& surface) {
    GraphicalButton* child =
        placed(new GraphicalButton(QString::fromUtf8(caption), colour::Grey, &surface), name, twips,
               surface);
    // Starts from the button's own font and changes only the size, unlike the displays, whose font
    // is replaced.
    QFont font = child->font();
    font.setPointSizeF(ButtonFontPoints);
    child->setFont(font);
    return child;
}

}  // namespace

OrviChildren::OrviChildren(QWidget& surface, const PanelLanguage& language)
    : commandLevel(
          button("CommandLevel", design::CommandLevelCaption, {10890, 675, 300, 390}, surface)),
      commandLogFile(
          button("CommandLogFile", design::CommandLogFileCaption, {9975, 675, 855, 390}, surface)),
      commandReset(
          button("CommandReset", design::CommandResetCaption, {9975, 60, 1215, 390}, surface)),
      shapeKomm(placed(new LampShape(&surface), "ShapeKomm", {45, 465, 270, 270}, surface)),
      fehlerText(display("FehlerText", {3465, 765, 7725, 330}, LineFontPoints, surface)),
      fehlerBeschriftung(
          display("FehlerBeschriftung", {330, 765, 3075, 330}, LineFontPoints, surface)),
      kommText(display("KommText", {3465, 435, 7725, 330}, LineFontPoints, surface)),
      kommBeschriftung(display("KommBeschriftung", {330, 435, 3075, 330}, LineFontPoints, surface)),
      überschrift(display("Überschrift", {45, 45, 11145, 390}, TitleFontPoints, surface)),
      surface_(surface),
      timer_(TimerIntervalMilliseconds, &surface),
      vwLanguage_(language) {
    timer_.qtimer().setObjectName(QStringLiteral("Timer"));
    // The buttons lie over the right ends of the title and of the error line.
    for (GraphicalButton* child : {commandLogFile, commandLevel, commandReset}) {
        child->raise();
    }
    // The second call continues the first, giving the order log file, level, reset.
    QWidget::setTabOrder(commandLogFile, commandLevel);
    QWidget::setTabOrder(commandLevel, commandReset);
    commandReset->setEnabled(false);
    kommBeschriftung->showTextKey("@DataInterface.System.1", language);
    fehlerBeschriftung->showTextKey("@DataInterface.System.2", language);

    // The title and the two lines end where the buttons begin.
    const int buttonsLeft = std::min({commandLogFile->x(), commandLevel->x(), commandReset->x()});
    for (IndexDisplay* line : {überschrift, kommText, fehlerText}) {
        // The width is measured from the line's own left edge. At 15 twips a pixel the leftmost
        // buttons start at 665 and kommText at 231, which leaves 665 - 231 - 4 = 430 pixels.
        line->setVisibleWidth(buttonsLeft - line->x() - ButtonGapPixels);
    }
    const struct {
        GraphicalButton* button;
        const char* key;
    } tips[] = {{commandReset, "@Panel.Tip.Reset"},
                {commandLevel, "@Panel.Tip.Level"},
                {commandLogFile, "@Panel.Tip.LogFile"}};
    for (const auto& tip : tips) {
        language.follow(tip.button, tip.key,
                        [button = tip.button](const QString& text) { button->setToolTip(text); });
    }
}

void OrviChildren::DoEvents() {
    // Handlers of waiting events, such as clicks, can run inside this call, so a caller must
    // expect state to have changed when it returns.
    QCoreApplication::processEvents();
}

double OrviChildren::HeightTwips() {
    // Heights use the vertical resolution, which can differ from the horizontal one.
    return pixelsToTwips(surface_.height(), surface_.logicalDpiY());
}

}  // namespace mervane::qt
