#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mervane::console {

// Appends JSON text straight to a string, for the answers the console sends often (the
// stations, one per change): far cheaper than building a document of maps and dumping it.
class JsonText {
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
void appendJsonString(std::string& out, std::string_view text);

}  // namespace mervane::console
