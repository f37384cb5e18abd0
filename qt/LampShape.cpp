/*
 * Paints a round lamp and repaints and signals only when its fill colour really changes.
 */
#include "qt/LampShape.h"

#include <QPainter>

#include "qt/ColourConversion.h"

namespace mervane::qt {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {}

void LampShape::SetFillColor(Colour colour) {
    if (colour == fillColor_) {
        return;
    }
    fillColor_ = colour;
    update();
    emit fillColorChanged();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(toQColor(fillColor_));
    // One pixel less leaves room for the border: a 21 by 31 widget gets a circle of 20 at (0.5,
    // 5.5).
    const int side = qMin(width(), height()) - 1;
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

}  // namespace mervane::qt
