/*
 * Reads what a log file has gained since the previous look. The constructor keeps the file's size
 * and inode, and look compares them with the current ones to choose between no news, a restart and
 * new lines.
 */
#include "console/LogFollower.h"

#include <sys/stat.h>

#include <fstream>

#include "hosting/commands/LogTail.h"

namespace mervane::console {
namespace {

struct FileState {
    bool exists = false;
    std::uintmax_t size = 0;
    std::uintmax_t inode = 0;
};

FileState stateOf(const std::string& file) {
    struct stat status {};
    // A follower made before its file exists keeps offset 0 and inode 0, so the file's later
    // appearance is reported as a restart.
    if (::stat(file.c_str(), &status) != 0) {
        return {};
    }
    return FileState{true, static_cast<std::uintmax_t>(status.st_size),
                     static_cast<std::uintmax_t>(status.st_ino)};
}

}  // namespace

LogFollower::LogFollower(std::string file) : file_(std::move(file)) {
    const FileState now = stateOf(file_);
    offset_ = now.size;
    inode_ = now.inode;
}

LogFollower::News LogFollower::look(std::size_t most) {
    News news;
    const FileState now = stateOf(file_);
    if (!now.exists) {
        return news;
    }
    if (now.inode != inode_ || now.size < offset_) {
        // Reduced or written anew: the reader starts again from what the file holds now.
        news.restart = true;
        inode_ = now.inode;
        offset_ = now.size;
        return news;
    }
    if (now.size == offset_) {
        return news;
    }
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text(static_cast<std::size_t>(std::min<std::uintmax_t>(now.size - offset_, most)),
                     '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file can shrink between the stat and the read, so only the bytes really read are kept.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Only whole lines: the rest waits for its line end, unless a line alone fills a look.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos && text.size() < most) {
        return news;
    }
    if (end != std::string::npos) {
        text.resize(end + 1);
    }
    // Advances past the delivered bytes only: of "ab\ncd" three are taken, and "cd" is read again
    // next time.
    offset_ += text.size();
    news.lines = hosting::splitLines(text);
    return news;
}

}  // namespace mervane::console
