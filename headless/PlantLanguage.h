#pragma once

#include <string>

#include "hosting/texts/TextDatabase.h"
#include "ports/LanguagePorts.h"

namespace mervane::headless {

// The language of a plant without a screen and its text database, shared by every control of
// the process. Nothing switches it while the controls run, so the controls' threads read it
// without a lock.
class PlantLanguage {
  public:
    PlantLanguage(textdb::TextDatabase texts, int language)
        : texts_(std::move(texts)), current_(language) {}

    int current() const { return current_; }
    // The text of `key` in the current language; fails with a `Failure` when there is none.
    std::string text(const std::string& key) const { return texts_.text(key, current_); }
    // The text of `key`, or the key itself when it has none, so that a missing text shows.
    std::string textOrKey(const std::string& key) const;

  private:
    textdb::TextDatabase texts_;
    int current_;
};

// The control's language selector over the plant's language.
class PlantLanguageSelector final : public LanguageSelector {
  public:
    explicit PlantLanguageSelector(const PlantLanguage& language) : language_(language) {}

    std::string GetText(const std::string& key) override { return language_.text(key); }
    std::string TextByKey(const std::string& key) override { return language_.text(key); }
    Variant CurrentLanguage() override { return Variant(std::int32_t{language_.current()}); }

  private:
    const PlantLanguage& language_;
};

}  // namespace mervane::headless
