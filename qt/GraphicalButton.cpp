#include "qt/GraphicalButton.h"

#include "qt/ColourConversion.h"

namespace mervane::qt {

GraphicalButton::GraphicalButton(const QString& caption, Colour backColor, QWidget* parent)
    : QPushButton(caption, parent), backColor_(backColor) {
    applyBackColor();
}

void GraphicalButton::SetCaption(const std::string& caption) {
    setText(QString::fromStdString(caption));
}

void GraphicalButton::SetBackColor(Colour colour) {
    if (colour == backColor_) {
        return;
    }
    backColor_ = colour;
    applyBackColor();
}

// A style sheet rather than the palette: every widget style then paints the colour, with a
// raised border like the panel's other buttons.
void GraphicalButton::applyBackColor() {
    const QColor background = toQColor(backColor_);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 2px outset %2;"
                                 " padding: 0px; color: black; }"
                                 "QPushButton:pressed { border-style: inset; }"
                                 "QPushButton:disabled { color: #808080; }")
                      .arg(background.name(), background.lighter(120).name()));
}

}  // namespace mervane::qt
