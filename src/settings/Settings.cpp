#include "settings/Settings.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/FileContent.h"
#include "base/Utf8.h"
#include "settings/IniFile.h"

namespace mervane {
namespace {

constexpr std::size_t LongestText = 254;

// The stored text of a key; nothing when the file (or one that cannot be read), the section or
// the key is missing.
std::optional<std::string> storedValue(const std::string& section, const std::string& key,
                                       const std::string& file) {
    const std::optional<std::string> content = readFileContent(file);
    if (!content) {
        return std::nullopt;
    }
    return IniFile(*content).value(section, key);
}

// The file that a write of `file` replaces: `file` itself, or, when it is a symbolic link (the
// settings beside an installed library link to the administrator's copy in /etc), the file at
// the end of its links, so that the link stays and its target gets the new content. A chain
// longer than the system follows, or a loop, is left to fail at the write.
std::filesystem::path writtenFile(const std::string& file) {
    constexpr int MostLinks = 40;
    std::filesystem::path path(file);
    std::error_code failure;
    for (int links = 0; links < MostLinks && std::filesystem::is_symlink(path, failure); ++links) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, failure);
        if (failure) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The profile reader's integer: an optional sign and the leading decimal digits (none give 0),
// as a 32-bit number whose low 16 bits are taken as a signed value.
Int16 profileInteger(const std::string& text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return Int16(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

}  // namespace

Int16 LoadIniInteger(const std::string& section, const std::string& key, const std::string& file,
                     const ReportOrigin& origin) {
    ReportingTrap trap("LoadIniInteger", origin);
    Int16 result(-1);
    trap([&] {
        if (const auto stored = storedValue(section, key, file)) {
            result = profileInteger(*stored);
        }
    });
    return result;
}

std::string LoadIniString(const std::string& section, const std::string& key,
                          const std::string& file, const ReportOrigin& origin) {
    ReportingTrap trap("LoadIniString", origin);
    std::string result;
    trap([&] {
        if (auto stored = storedValue(section, key, file)) {
            stored->resize(utf8Offset(*stored, LongestText));
            result = std::move(*stored);
        }
    });
    return result;
}

// A file that exists but cannot be read is left alone rather than replaced by one holding only
// the new key. A refused write is not reported: the file keeps its old value.
void SaveIni(Int16 value, const std::string& section, const std::string& key,
             const std::string& file, const ReportOrigin& origin,
             const SettingsWriteListener& listener) {
    ReportingTrap trap("SaveIni", origin);
    const std::string text = std::to_string(value.value());
    if (listener) {
        trap([&] { listener(section, key, text); });
    }
    trap([&] {
        // Reading, changing and replacing the file is one step for the whole process: two
        // controls on two threads must not both read the old content and each drop the
        // other's key.
        static std::mutex oneWriteAtATime;
        const std::lock_guard lock(oneWriteAtATime);
        std::optional<std::string> content = readFileContent(file);
        std::error_code unknown;
        const bool missing =
            std::filesystem::status(file, unknown).type() == std::filesystem::file_type::not_found;
        if (!content && !missing) {
            return;
        }
        IniFile settings(content.value_or(std::string()));
        settings.setValue(section, key, text);
        replaceFileContent(writtenFile(file).string(), settings.content());
    });
}

}  // namespace mervane
