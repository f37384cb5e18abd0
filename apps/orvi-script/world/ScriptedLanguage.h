#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Trace.h"
#include "backends/sim/FaultPlan.h"
#include "base/ErrorNumbers.h"
#include "ports/LanguagePorts.h"

namespace mervane::script {

// The panel's language selector with a text database of (language, key) -> text. Both lookups
// print "lookup KEY"; a key that the database does not hold for the current language fails,
// and so does a lookup of KEY while the fault target "text:KEY" is armed.
class ScriptedLanguage final : public LanguageSelector {
  public:
    static constexpr std::int32_t StartLanguage = 1031;
    // The failure of a lookup whose key the database does not hold.
    static constexpr int UnknownKey = error::UnknownTextKey;

    ScriptedLanguage(Trace& trace, sim::FaultPlan& faults) : trace_(trace), faults_(faults) {}

    void setText(std::int32_t language, const std::string& key, const std::string& text);
    void setCurrentLanguage(std::int32_t language) { current_ = language; }

    std::string GetText(const std::string& key) override { return lookup(key); }
    std::string TextByKey(const std::string& key) override { return lookup(key); }
    Variant CurrentLanguage() override { return Variant(current_); }

  private:
    std::string lookup(const std::string& key);

    Trace& trace_;
    sim::FaultPlan& faults_;
    std::int32_t current_ = StartLanguage;
    std::map<std::pair<std::int32_t, std::string>, std::string> texts_;
};

}  // namespace mervane::script
