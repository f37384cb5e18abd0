#include "qt/PanelLanguage.h"

namespace mervane::qt {

PanelLanguage::PanelLanguage(TextDatabase texts, int language, QObject* parent)
    : QObject(parent), texts_(std::move(texts)), current_(language) {}

void PanelLanguage::setCurrent(int language) {
    if (language == current_) {
        return;
    }
    current_ = language;
    emit languageChanged(language);
}

std::string PanelLanguage::text(const std::string& key) const {
    return texts_.text(key, current_);
}

}  // namespace mervane::qt
