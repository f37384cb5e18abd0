#pragma once

#include <string>

#include "Trace.h"
#include "ports/LanguagePorts.h"
#include "ports/SitePorts.h"

namespace mervane::script {

// The children of the scripted site. Each prints a trace line when one of its properties
// changes; setting a property to the value it already has prints nothing.

class ScriptedTimer final : public Timer {
  public:
    explicit ScriptedTimer(Trace& trace) : trace_(trace) {}
    bool Enabled() override { return enabled_; }
    void SetEnabled(bool enabled) override;

  private:
    Trace& trace_;
    bool enabled_ = false;
};

class ScriptedButton final : public Button {
  public:
    ScriptedButton(Trace& trace, std::string name, std::string caption, bool enabled);

    bool Enabled() override { return enabled_; }
    void SetEnabled(bool enabled) override;
    std::string Caption() override { return caption_; }
    void SetCaption(const std::string& caption) override;
    Colour BackColor() override { return backColor_; }
    void SetBackColor(Colour colour) override;

  private:
    void changed(const std::string& property, const std::string& value);

    Trace& trace_;
    std::string name_;
    std::string caption_;
    bool enabled_;
    Colour backColor_ = colour::Grey;
};

class ScriptedShape final : public Shape {
  public:
    ScriptedShape(Trace& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
    Colour FillColor() override { return fillColor_; }
    void SetFillColor(Colour colour) override;

  private:
    Trace& trace_;
    std::string name_;
    Colour fillColor_ = colour::Black;
};

// A text display: `TextOff` is the literal text the control sets on the message lines, `Text`
// the one it sets on the title.
class ScriptedDisplay final : public TextDisplay {
  public:
    ScriptedDisplay(Trace& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
    const std::string& TextOff() override { return textOff_; }
    void SetTextOff(const std::string& text) override;
    std::string Text() const { return text_; }
    void SetText(const std::string& text) override;

  private:
    Trace& trace_;
    std::string name_;
    std::string textOff_;
    std::string text_;
};

}  // namespace mervane::script
