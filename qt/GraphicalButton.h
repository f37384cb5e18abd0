#pragma once

#include <QPushButton>

#include "ports/SitePorts.h"

namespace mervane::qt {

// A push button in the graphical style: its background colour shows, so the log button can
// turn red.
class GraphicalButton final : public QPushButton, public Button {
    Q_OBJECT

  public:
    GraphicalButton(const QString& caption, Colour backColor, QWidget* parent = nullptr);

    bool Enabled() override { return isEnabled(); }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    std::string Caption() override { return text().toStdString(); }
    void SetCaption(const std::string& caption) override;
    Colour BackColor() override { return backColor_; }
    void SetBackColor(Colour colour) override;

  private:
    void applyBackColor();

    Colour backColor_;
};

}  // namespace mervane::qt
