#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane {

// A settings file in the profile layout: "[Section]" lines, "key=value" lines and comment lines
// starting with ";". Section and key names compare without regard to letter case, blanks around
// names and values do not count, and a value enclosed in a pair of quotation marks loses them.
// The file is held line by line with each line's own line end, so that changing one value
// rewrites that line and keeps every other line, comment and the order as they were.
class IniFile {
  public:
    explicit IniFile(std::string_view content);

    // Adds `text` as a line of its own at the end of the file.
    void appendLine(std::string text) { insertLine(lines_.size(), std::move(text)); }

    // The value of `key` in the first section named `section`; nothing when either is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Replaces the value of `key` in place, or adds the key after the section's last key line,
    // or adds the section with the key at the end of the file.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // The file's text with every line end as it was read; new lines end like the file's first
    // line, or with CR LF in a file that had none.
    std::string content() const;

  private:
    struct Line {
        std::string text;
        std::string end;
    };
    struct Place {
        std::optional<std::size_t> keyLine;
        // The line after which a new key of the section goes: its last key line, or its header.
        std::optional<std::size_t> lastSectionLine;
    };

    Place find(std::string_view section, std::string_view key) const;
    void insertLine(std::size_t position, std::string text);

    std::vector<Line> lines_;
    std::string newLineEnd_ = "\r\n";
};

}  // namespace mervane
