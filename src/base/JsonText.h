#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Export.h"

namespace mervane {

// Appends JSON text straight to a string, for the texts made often (the console's stations, one
// per change, and each station's Panel): far cheaper than building a document of maps and
// dumping it.
class MERVANE_EXPORT JsonText {
  public:
    explicit JsonText(std::string& out) : out_(out) {}

    JsonText& beginObject();
    JsonText& endObject();
    // The key of the next value, after a comma when it is not the object's first.
    JsonText& key(std::string_view name);
    JsonText& string(std::string_view text);
    JsonText& number(std::int64_t value);
    JsonText& number(std::uint64_t value);
    JsonText& boolean(bool value);
    JsonText& null();

  private:
    std::string& out_;
    bool first_ = true;
};

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped, and each
// byte that begins no well-formed UTF-8 character written as U+FFFD.
MERVANE_EXPORT void appendJsonString(std::string& out, std::string_view text);

}  // namespace mervane
