/*
 * Shows a literal or a translated key in a label, shortened to the room available. Both paths meet
 * in showWhole, which stores the full text before elide derives the visible one, so later size or
 * font changes can shorten it afresh.
 */
#include "qt/IndexDisplay.h"

#include <QEvent>
#include <algorithm>

namespace mervane::qt {

IndexDisplay::IndexDisplay(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

void IndexDisplay::showTextKey(std::string key, const PanelLanguage& language) {
    if (language_ != nullptr) {
        // Without this, an earlier language object would go on triggering showKeyText.
        disconnect(language_, nullptr, this, nullptr);
    }
    key_ = std::move(key);
    language_ = &language;
    connect(language_, &PanelLanguage::languageChanged, this, &IndexDisplay::showKeyText);
    showKeyText();
}

void IndexDisplay::setVisibleWidth(int pixels) {
    visibleWidth_ = pixels;
    elide();
}

void IndexDisplay::showLiteral(const std::string& text) {
    literal_ = text;
    showWhole(QString::fromStdString(text));
}

void IndexDisplay::showKeyText() {
    showWhole(language_->shown(key_));
}

// A text that is shown already changes nothing: no repaint, no signal.
void IndexDisplay::showWhole(const QString& text) {
    if (text == whole_) {
        return;
    }
    whole_ = text;
    setToolTip(whole_);
    elide();
    emit shownTextChanged();
}

void IndexDisplay::elide() {
    // The smaller of limit and widget width counts, less the margins: limit 200 in a 300 pixel
    // label without margins gives 200. A negative result is treated as 0 below.
    const int room = (visibleWidth_ > 0 ? std::min(visibleWidth_, width()) : width()) -
                     2 * margin() - contentsMargins().left() - contentsMargins().right();
    const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(room, 0));
    if (shown != text()) {
        setText(shown);
    }
}

void IndexDisplay::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void IndexDisplay::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

}  // namespace mervane::qt
