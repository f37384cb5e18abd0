/*
 * Looks texts up in the current language at each call and tells followers about a switch.
 */
#include "qt/PanelLanguage.h"

#include "base/Failure.h"

namespace mervane::qt {

PanelLanguage::PanelLanguage(textdb::TextDatabase texts, int language, QObject* parent)
    : QObject(parent), texts_(std::move(texts)), current_(language) {}

void PanelLanguage::setCurrent(int language) {
    if (language == current_) {
        return;
    }
    // Stored before the signal, because followers read `current_` again through `shown`.
    current_ = language;
    emit languageChanged(language);
}

std::string PanelLanguage::text(const std::string& key) const {
    return texts_.text(key, current_);
}

QString PanelLanguage::shown(const std::string& key) const {
    try {
        return QString::fromStdString(text(key));
    } catch (const Failure&) {
        return QString::fromStdString(key);
    }
}

void PanelLanguage::follow(QObject* owner, std::string key,
                           std::function<void(const QString&)> apply) const {
    // Must run before `key` and `apply` are moved into the slot. With `owner` as context, Qt drops
    // the connection when it dies.
    apply(shown(key));
    connect(this, &PanelLanguage::languageChanged, owner,
            [this, key = std::move(key), apply = std::move(apply)] { apply(shown(key)); });
}

}  // namespace mervane::qt
