#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "hosting/texts/TextDatabase.h"

namespace mervane::qt {

// The language of a panel screen and its text database, shared by every control on the screen.
// A switch of language reaches every control through `languageChanged`.
class PanelLanguage : public QObject {
    Q_OBJECT

  public:
    PanelLanguage(textdb::TextDatabase texts, int language, QObject* parent = nullptr);

    int current() const { return current_; }
    // Switches to `language` and, when it differs from the current one, raises
    // `languageChanged` after the switch.
    void setCurrent(int language);

    // The text of `key` in the current language; fails with a `Failure` when there is none.
    std::string text(const std::string& key) const;
    // The text of `key` in the current language, or the key itself when there is none, so that
    // a missing text is seen on the screen.
    QString shown(const std::string& key) const;
    // Hands `apply` the shown text of `key` now and after every switch of language, for as long
    // as `owner` exists.
    void follow(QObject* owner, std::string key, std::function<void(const QString&)> apply) const;

    textdb::TextDatabase& texts() { return texts_; }
    const textdb::TextDatabase& texts() const { return texts_; }

  signals:
    void languageChanged(int language);

  private:
    textdb::TextDatabase texts_;
    int current_;
};

}  // namespace mervane::qt
