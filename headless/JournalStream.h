#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace mervane::headless {

// The syslog priority of a line a program writes.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// Whether the open file `fd` is the stream systemd's journal reads: `journalStream` (the value
// of JOURNAL_STREAM, null when unset) names that stream as "device:inode".
bool isJournalStream(int fd, const char* journalStream);

// `text` with each of its lines prefixed with the priority ("<3>"), as the journal takes it;
// every line, the last one included, ends with a line end.
std::string journalLines(Priority priority, std::string_view text);

// One of the program's output streams, and whether the journal reads it: then each line written
// starts with its priority, so that `journalctl -p err` finds the error lines. Every message
// goes out as one write and is flushed, so that messages from several threads never mix.
class LineStream {
  public:
    LineStream(std::ostream& out, bool journal) : out_(out), journal_(journal) {}

    // Writes `text`, one or more lines (the last line end may be left out).
    void write(Priority priority, std::string_view text);
    bool journal() const { return journal_; }

  private:
    std::mutex mutex_;
    std::ostream& out_;
    bool journal_;
};

}  // namespace mervane::headless
