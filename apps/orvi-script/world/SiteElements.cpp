/*
 * Turns property writes on the scripted site's children into trace lines. Each setter hands its
 * field and the new value to `store`, and writes to the shared trace only when that reports a
 * change. The field is updated before the line is written, so an observer run by the trace already
 * reads the new value from the element.
 */
#include "SiteElements.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::script {
namespace {

// Stores `value` in `field`; true when that changed the field.
template <class Value>
bool store(Value& field, const Value& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

void ScriptedTimer::SetEnabled(bool enabled) {
    if (store(enabled_, enabled)) {
        trace_.line(std::string("timer ") + onOff(enabled));
    }
}

ScriptedButton::ScriptedButton(Trace& trace, std::string name, std::string caption, bool enabled)
    : trace_(trace), name_(std::move(name)), caption_(std::move(caption)), enabled_(enabled) {}

// For a button named B1, switching `Enabled` off gives `button B1 Enabled false`. Callers pass
// text values already quoted, as `SetCaption` does.
void ScriptedButton::changed(const std::string& property, const std::string& value) {
    trace_.line("button " + name_ + " " + property + " " + value);
}

void ScriptedButton::SetEnabled(bool enabled) {
    if (store(enabled_, enabled)) {
        changed("Enabled", trueFalse(enabled));
    }
}

void ScriptedButton::SetCaption(const std::string& caption) {
    if (store(caption_, caption)) {
        changed("Caption", sim::quoted(caption));
    }
}

void ScriptedButton::SetBackColor(Colour colour) {
    if (store(backColor_, colour)) {
        changed("BackColor", std::to_string(colour));
    }
}

void ScriptedShape::SetFillColor(Colour colour) {
    if (store(fillColor_, colour)) {
        trace_.line("display " + name_ + " FillColor " + std::to_string(colour));
    }
}

void ScriptedDisplay::SetTextOff(const std::string& text) {
    if (store(textOff_, text)) {
        trace_.line("display " + name_ + " TextOff " + sim::quoted(text));
    }
}

void ScriptedDisplay::SetText(const std::string& text) {
    if (store(text_, text)) {
        trace_.line("display " + name_ + " Text " + sim::quoted(text));
    }
}

}  // namespace mervane::script
