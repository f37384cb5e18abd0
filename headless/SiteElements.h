#pragma once

#include <string>

#include "ports/LanguagePorts.h"
#include "ports/SitePorts.h"

namespace mervane::headless {

// The control's children without a screen: plain state that the control sets and reads.

// The timer's switch; the host's event loop ticks the control while it is on.
class SwitchTimer final : public Timer {
  public:
    bool Enabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    bool enabled_ = false;
};

class StateButton final : public Button {
  public:
    StateButton(std::string caption, bool enabled)
        : caption_(std::move(caption)), enabled_(enabled) {}

    bool Enabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    std::string Caption() override { return caption_; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    Colour BackColor() override { return backColor_; }
    void SetBackColor(Colour colour) override { backColor_ = colour; }

  private:
    std::string caption_;
    bool enabled_;
    Colour backColor_ = colour::Grey;
};

class StateLamp final : public Shape {
  public:
    Colour FillColor() override { return fillColor_; }
    void SetFillColor(Colour colour) override { fillColor_ = colour; }

  private:
    Colour fillColor_ = colour::Black;
};

// A text display: the literal text the control sets (`TextOff` on the message lines, `Text` on
// the title), or, for a caption, the text it was given when the site was built.
class StateDisplay final : public TextDisplay {
  public:
    StateDisplay() = default;
    explicit StateDisplay(std::string text) : text_(std::move(text)) {}

    const std::string& TextOff() override { return textOff_; }
    void SetTextOff(const std::string& text) override { textOff_ = text; }
    void SetText(const std::string& text) override { text_ = text; }
    const std::string& text() const { return text_; }

  private:
    std::string textOff_;
    std::string text_;
};

}  // namespace mervane::headless
