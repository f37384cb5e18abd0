#include "base/FileContent.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace mervane {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// A file that may be replaced: it carries a write permission and opens for writing. The
// permission is looked at as well because the opening alone would let a privileged user write a
// file marked read-only.
bool writable(const std::string& file, fs::perms permissions) {
    constexpr fs::perms anyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (permissions & anyWrite) != fs::perms::none &&
           OpenFile(std::fopen(file.c_str(), "r+b")) != nullptr;
}

// Writes `content` to a new file (or empties the one there); a file that could not be written
// completely is removed again.
bool writeNewFile(const std::string& file, const std::string& content) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    std::setvbuf(out, nullptr, _IONBF, 0);  // the content goes in one write, not in pieces
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> readFileContent(const std::string& file) {
    const OpenFile in(std::fopen(file.c_str(), "rb"));
    if (in == nullptr) {
        return std::nullopt;
    }
    // The content is read straight into the text, sized beforehand with one byte to spare so
    // that the end shows without growing it; a file that grows meanwhile is read to its end.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::error_code unknownSize;
    const std::uintmax_t size = fs::file_size(file, unknownSize);
    std::string content(unknownSize ? 0 : size + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == content.size()) {
            content.resize(std::max<std::size_t>(2 * length, 4096));
        }
        const std::size_t count =
            std::fread(content.data() + length, 1, content.size() - length, in.get());
        length += count;
        if (count == 0 || std::feof(in.get()) != 0 || std::ferror(in.get()) != 0) {
            break;
        }
    }
    if (std::ferror(in.get()) != 0) {
        return std::nullopt;
    }
    content.resize(length);
    return content;
}

bool replaceFileContent(const std::string& file, const std::string& content) {
    std::error_code ignored;
    const fs::file_status old = fs::status(file, ignored);
    const bool exists = fs::exists(old);
    if (exists && !writable(file, old.permissions())) {
        return false;
    }
    const std::string temporary = file + ".tmp";
    if (!writeNewFile(temporary, content)) {
        return false;
    }
    if (exists) {
        fs::permissions(temporary, old.permissions(), ignored);
    }
    std::error_code renameFailure;
    fs::rename(temporary, file, renameFailure);
    if (renameFailure) {
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace mervane
