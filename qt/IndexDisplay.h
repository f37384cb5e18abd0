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

    // Where the display's text must end, in pixels from its left edge (the buttons lie over the
    // rest of it): a longer text ends in "…" there, and its tooltip shows it whole. 0: the
    // display's own width.
    void setVisibleWidth(int pixels);
    // The text as it is shown, elided or not.
    QString shownText() const { return text(); }
    // The whole text.
    const QString& wholeText() const { return whole_; }

    const std::string& TextOff() override { return literal_; }
    void SetTextOff(const std::string& text) override { showLiteral(text); }
    void SetText(const std::string& text) override { showLiteral(text); }

  signals:
    void shownTextChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showLiteral(const std::string& text);
    void showKeyText();
    void showWhole(const QString& text);
    void elide();

    std::string literal_;
    std::string key_;
    const PanelLanguage* language_ = nullptr;
    QString whole_;
    int visibleWidth_ = 0;
};

}  // namespace mervane::qt
