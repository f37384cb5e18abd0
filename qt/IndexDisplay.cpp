#include "qt/IndexDisplay.h"

#include "base/Failure.h"

namespace mervane::qt {

IndexDisplay::IndexDisplay(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

void IndexDisplay::showTextKey(std::string key, const PanelLanguage& language) {
    if (language_ != nullptr) {
        disconnect(language_, nullptr, this, nullptr);
    }
    key_ = std::move(key);
    language_ = &language;
    connect(language_, &PanelLanguage::languageChanged, this, &IndexDisplay::showKeyText);
    showKeyText();
}

void IndexDisplay::showLiteral(const std::string& text) {
    literal_ = text;
    setText(QString::fromStdString(text));
    emit shownTextChanged();
}

void IndexDisplay::showKeyText() {
    std::string text;
    try {
        text = language_->text(key_);
    } catch (const Failure&) {
        text = key_;
    }
    setText(QString::fromStdString(text));
    emit shownTextChanged();
}

}  // namespace mervane::qt
