#pragma once

#include <QWidget>

#include "ports/SitePorts.h"

namespace mervane::qt {

// The round lamp: a circle filled with its fill colour, drawn with a thin black border.
class LampShape final : public QWidget, public Shape {
    Q_OBJECT

  public:
    explicit LampShape(QWidget* parent = nullptr);

    Colour FillColor() override { return fillColor_; }
    void SetFillColor(Colour colour) override;

  signals:
    void fillColorChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Colour fillColor_ = colour::Black;
};

}  // namespace mervane::qt
