#pragma once

#include "ports/LanguagePorts.h"
#include "qt/PanelLanguage.h"

namespace mervane::qt {

// The control's language selector, invisible at run time: answers keys from the panel's text
// database in the panel's current language.
class LanguageSelectorChild final : public LanguageSelector {
  public:
    explicit LanguageSelectorChild(const PanelLanguage& language) : language_(language) {}

    std::string GetText(const std::string& key) override { return language_.text(key); }
    std::string TextByKey(const std::string& key) override { return language_.text(key); }
    Variant CurrentLanguage() override { return Variant(std::int32_t{language_.current()}); }

  private:
    const PanelLanguage& language_;
};

}  // namespace mervane::qt
