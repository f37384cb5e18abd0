#pragma once

#include <QLabel>
#include <string>

#include "ports/LanguagePorts.h"
#include "qt/PanelLanguage.h"

namespace mervane::qt {

// A text display of the panel. It shows either a literal text set at run time, or the text of a
// key given when the screen is built, in the panel's language, following every switch of
// language by itself.
class IndexDisplay final : public QLabel, public TextDisplay {
    Q_OBJECT

  public:
    explicit IndexDisplay(QWidget* parent = nullptr);

    // Shows the text of `key` from now on; a key without a text in the current language shows
    // as the key itself, so that the missing text is seen on the screen.
    void showTextKey(std::string key, const PanelLanguage& language);

    std::string TextOff() override { return literal_; }
    void SetTextOff(const std::string& text) override { showLiteral(text); }
    void SetText(const std::string& text) override { showLiteral(text); }

  signals:
    void shownTextChanged();

  private:
    void showLiteral(const std::string& text);
    void showKeyText();

    std::string literal_;
    std::string key_;
    const PanelLanguage* language_ = nullptr;
};

}  // namespace mervane::qt
