#pragma once

#include <string>

#include "base/Export.h"
#include "base/Variant.h"

namespace mervane {

// The panel's language selector: answers text keys in the panel's current language and tells
// that language. Its `LanguageChange` event reaches the control as a call of the control's
// `VWLanguage_LanguageChange`. Every call may fail with a `Failure`.
class MERVANE_EXPORT LanguageSelector {
  public:
    virtual ~LanguageSelector() = default;
    // The lookup by name: the key's text in the current language.
    virtual std::string GetText(const std::string& key) = 0;
    // The second lookup of the selector (the one the title uses); the same answer as `GetText`.
    virtual std::string TextByKey(const std::string& key) = 0;
    // The current language, a value convertible to a 32-bit number.
    virtual Variant CurrentLanguage() = 0;
};

// A text display of the panel: shows a literal text set at run time.
class MERVANE_EXPORT TextDisplay {
  public:
    virtual ~TextDisplay() = default;
    // The literal text shown; the reference holds until the text is set again.
    virtual const std::string& TextOff() = 0;
    virtual void SetTextOff(const std::string& text) = 0;
    // The display's text property (used on the title).
    virtual void SetText(const std::string& text) = 0;
};

}  // namespace mervane
