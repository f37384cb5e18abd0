// The settings file: any content reads and writes back unchanged; a value set reads back, from
// the file as it is and from its written text, and leaves the values of other keys alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "base/TextTools.h"
#include "settings/IniFile.h"

namespace {

// A section or key name as the control uses them: letters, digits, a few marks and inner
// blanks; never empty. A common name now and then, so that the names meet the seeds' ones.
std::string nameFrom(FuzzedDataProvider& data, const char* common) {
    if (data.ConsumeBool()) {
        return common;
    }
    std::string name;
    for (const char c : data.ConsumeRandomLengthString(16)) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || c == '_' || c == '.' || c == '-' || c == ' ') {
            name += c;
        }
    }
    name = std::string(mervane::trimmed(name));
    return name.empty() ? common : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using mervane::fuzz::check;
    FuzzedDataProvider data(bytes, size);
    const std::string section = nameFrom(data, "General");
    const std::string key = nameFrom(data, "LogfileLevel");
    const std::string otherSection = nameFrom(data, "General");
    const std::string otherKey = nameFrom(data, "TimerNewConnection");
    // The values the control writes: the text of a 16-bit number.
    const std::string value = std::to_string(data.ConsumeIntegral<std::int16_t>());
    const std::string content = data.ConsumeRemainingBytesAsString();

    mervane::IniFile file(content);
    check(file.content() == content, "the file reads and writes back unchanged");
    const auto otherBefore = file.value(otherSection, otherKey);

    file.setValue(section, key, value);
    check(file.value(section, key) == value, "the value set reads back");
    const mervane::IniFile written(file.content());
    check(written.value(section, key) == value, "the value set reads back from the file");
    const bool sameKey = mervane::equalsIgnoringCase(section, otherSection) &&
                         mervane::equalsIgnoringCase(key, otherKey);
    if (!sameKey) {
        check(written.value(otherSection, otherKey) == otherBefore, "another key keeps its value");
    }
    return 0;
}
