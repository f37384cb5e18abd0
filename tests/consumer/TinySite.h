/*
 * Gives a control the surroundings it needs to run with neither a screen, a server nor a PLC. The
 * site owns plain children and hands them to the control by reference, so what the control sets on
 * them can be read back afterwards through the const accessors. The server refuses to create its
 * objects, the PLC keeps its values in a map, and no log viewer starts. All of them have to
 * outlive the control that uses them.
 */
#pragma once

#include <mervane/Orvi.h>

#include <map>
#include <memory>
#include <string>

namespace consumer {

// The control's children as plain values.
class Child final : public mervane::Button,
                    public mervane::Shape,
                    public mervane::Timer,
                    public mervane::TextDisplay {
  public:
    bool Enabled() override { return enabled; }
    void SetEnabled(bool value) override { enabled = value; }
    std::string Caption() override { return caption; }
    void SetCaption(const std::string& value) override { caption = value; }
    // Back and fill colour are one stored value: setting either changes what both give.
    mervane::Colour BackColor() override { return colour; }
    void SetBackColor(mervane::Colour value) override { colour = value; }
    mervane::Colour FillColor() override { return colour; }
    void SetFillColor(mervane::Colour value) override { colour = value; }
    const std::string& TextOff() override { return text; }
    // Shares its store with SetText, so the text read back is whichever of the two was set last.
    void SetTextOff(const std::string& value) override { text = value; }
    void SetText(const std::string& value) override { text = value; }

    // Public, so that a check can read the state directly. A child starts disabled, so an enabled
    // timer shows that the control set it going.
    bool enabled = false;
    std::string caption;
    mervane::Colour colour = mervane::colour::Black;
    std::string text;
};

// A language that answers every key with the key itself.
class KeyLanguage final : public mervane::LanguageSelector {
  public:
    std::string GetText(const std::string& key) override { return key; }
    std::string TextByKey(const std::string& key) override { return key; }
    mervane::Variant CurrentLanguage() override { return mervane::Variant(1033); }
};

// The control's surface.
class TinySite final : public mervane::ControlSite {
  public:
    mervane::Timer& timer() override { return timer_; }
    mervane::Button& CommandLevel() override { return level_; }
    mervane::Button& CommandLogFile() override { return logFile_; }
    mervane::Button& CommandReset() override { return reset_; }
    mervane::Shape& ShapeKomm() override { return lamp_; }
    mervane::TextDisplay& KommText() override { return commLine_; }
    mervane::TextDisplay& FehlerText() override { return errorLine_; }
    mervane::TextDisplay& Überschrift() override { return title_; }
    mervane::LanguageSelector& VWLanguage() override { return language_; }
    // There is no event loop behind this site, so nothing is left to process.
    void DoEvents() override {}
    double HeightTwips() override { return mervane::design::HeightTwips; }

    const Child& timerChild() const { return timer_; }
    const Child& commLine() const { return commLine_; }
    const Child& title() const { return title_; }

  private:
    // The control gets references to these, so they live and stay in place as long as the site.
    Child timer_, level_, logFile_, reset_, lamp_, commLine_, errorLine_, title_;
    KeyLanguage language_;
};

// A server whose objects cannot be created yet, and a PLC that keeps what it is given.
class NoServer final : public mervane::CommunicationServer {
  public:
    std::shared_ptr<mervane::ServerObject> CreateServerObject() override;
    std::shared_ptr<mervane::ServerConnection> CreateConnection() override;
    std::shared_ptr<mervane::DataAccess> CreateDataAccess(
        mervane::NotifyHandler onNotify, mervane::Executor& controlThread) override;
};

class MemoryPlc final : public mervane::PlcVariableAccess {
  public:
    mervane::Variant ReadValue(const std::string& name) override;
    mervane::Int16 WriteValue(const std::string& name, const mervane::Variant& value) override;

    // Open to the caller, who can set a value before the control reads it or look at what it
    // wrote.
    std::map<std::string, mervane::Variant> values;
};

// A viewer that cannot be started.
class NoViewer final : public mervane::LogViewer {
  public:
    std::unique_ptr<mervane::ViewerProcess> Start(const std::vector<std::string>&) override {
        return nullptr;
    }
};

}  // namespace consumer
