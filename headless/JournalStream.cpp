/*
 * Detects whether a descriptor is the journal's stream and writes messages in the form that stream
 * or a plain one needs.
 */
#include "headless/JournalStream.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace mervane::headless {

bool isJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr) {
        return false;
    }
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char rest = 0;
    // The trailing `%c` catches leftovers: "8:1234" converts two fields and passes, "8:1234x"
    // converts three and is refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) {
        return false;
    }
    struct stat status {};
    return fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_dev) == device &&
           static_cast<std::uintmax_t>(status.st_ino) == inode;
}

std::string journalLines(Priority priority, std::string_view text) {
    // The priorities are single digits.
    const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>'};
    std::string lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find('\n', begin);
        lines.append(prefix, sizeof prefix);
        // Without a further line end `end` is `npos`; the count is then too large and `substr`
        // cuts it to the rest of the text.
        lines.append(text.substr(begin, end - begin));
        lines.push_back('\n');
        // A final line end opens no extra line: "a\nb\n" gives two lines, and an empty text gives
        // one line with the prefix alone.
        if (end == std::string_view::npos || end + 1 == text.size()) {
            return lines;
        }
        begin = end + 1;
    }
}

void LineStream::write(Priority priority, std::string_view text) {
    std::string message(text);
    if (journal_) {
        message = journalLines(priority, text);
    } else if (message.empty() || message.back() != '\n') {
        message += '\n';
    }
    const std::lock_guard lock(mutex_);
    out_ << message << std::flush;
}

}  // namespace mervane::headless
