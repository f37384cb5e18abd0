#include "log/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/FileContent.h"
#include "base/Trap.h"
#include "base/Utf8.h"
#include "log/ErrorReport.h"

namespace mervane {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::int64_t BytesPerKilobyte = 1024;
// "; dd:mm:yyyy; hh:mm:ss; " and the line end: what a line holds besides its kind and text.
constexpr std::size_t StampAndEndLength = 26;
// The classic runtime error "Path/File access error".

bool isErrorKind(const std::string& kind) {
    return kind == "E" || kind == "e";
}

// A text that starts with a time such as "12:34:56 " loses those nine characters: the line
// carries its own date and time.
std::string_view withoutLeadingTime(std::string_view text) {
    const auto isColon = [&](std::size_t character) {
        const std::size_t offset = utf8Offset(text, character);
        return offset < text.size() && text[offset] == ':';
    };
    if (isColon(2) && isColon(5)) {
        text.remove_prefix(utf8Offset(text, 9));
    }
    return text;
}

DateTime now(const InterfaceState& state) {
    return objectOf(state.TimeSource).now();
}

std::string logLine(const std::string& kind, DateTime time, std::string_view text) {
    std::string line;
    line.reserve(kind.size() + text.size() + StampAndEndLength);
    line.append(kind).append("; ").append(time.logDateText()).append("; ");
    line.append(time.timeText()).append("; ").append(text).append(LineEnd);
    return line;
}

// What appending a line came to: the file's size after it, or the reason (an errno value) why
// the line could not be written.
struct Appended {
    std::int64_t size = 0;
    int error = 0;
};

// The reason of the call that just failed; a failure that left none is an input/output error.
int lastError() {
    return errno != 0 ? errno : EIO;
}

// Appends `line` to `file` (created when missing) and closes it again. A line that could be
// written only in part (a full disk, a size limit) is cut off again, so that the next line
// does not continue a torn one.
Appended appendLine(const std::string& file, const std::string& line) {
    errno = 0;
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr) {
        return {0, lastError()};
    }
    std::setvbuf(out, nullptr, _IONBF, 0);  // one line, one write: no buffer to set up
    Appended appended;
    struct stat before {};
    const bool sized = ::fstat(::fileno(out), &before) == 0;
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
        appended.error = lastError();
        if (sized) {
            static_cast<void>(::ftruncate(::fileno(out), before.st_size));
        }
    } else if (appended.size = std::ftell(out); appended.size < 0) {  // it stands at its end
        appended.error = lastError();
    }
    if (std::fclose(out) != 0 && appended.error == 0) {
        appended.error = lastError();
    }
    return appended;
}

// The first line that cannot be written after one that could (or after the start) is reported
// once, so that a log losing its lines is seen; the next line written ends the series.
void noteWrite(const Appended& appended, InterfaceState& state) {
    if (appended.error == 0) {
        state.LogWriteFailing = false;
        return;
    }
    if (state.LogWriteFailing) {
        return;
    }
    state.LogWriteFailing = true;
    ErrMessage(error::FileAccessError,
               "the log of station " + state.StationId + " cannot be written to " +
                   state.LogFileName + ": " + std::strerror(appended.error),
               "Mervane", state.ObjectName + ".SchreibeLog", state.Report);
}

// Where the line that holds byte `offset` ends: at its CR or LF, or at the end of the text.
std::size_t lineEnd(std::string_view text, std::size_t offset) {
    const std::size_t lf = std::min(text.find('\n', offset), text.size());
    return std::min(text.substr(0, lf).find('\r', offset), lf);
}

// Where the line after the one holding byte `offset` begins: past its CR LF, CR or LF.
std::size_t nextLineStart(std::string_view text, std::size_t offset) {
    const std::size_t end = lineEnd(text, offset);
    if (end == text.size()) {
        return end;
    }
    return end + (text.compare(end, 2, LineEnd) == 0 ? 2 : 1);
}

// Ends every line of `text` from `from` on with CR LF, the lines' texts unchanged. The log's
// own lines have that end already, so as a rule nothing moves.
void endLinesWithCrLf(std::string& text, std::size_t from) {
    for (std::size_t start = from; start < text.size();) {
        const std::size_t end = lineEnd(text, start);
        if (text.compare(end, LineEnd.size(), LineEnd) != 0) {
            text.replace(end, end < text.size() ? 1 : 0, LineEnd);  // a lone CR or LF, or none
        }
        start = end + LineEnd.size();
    }
}

}  // namespace

void SchreibeLog(const std::string& text, const std::string& kind, Int16 level,
                 InterfaceState& state) {
    Trap silent = Trap::silent();
    silent([&] {
        if (isErrorKind(kind)) {
            objectOf(state.LogButton).SetBackColor(colour::Red);
        }
    });
    if (!logTakes(level, state)) {
        return;
    }
    std::optional<Appended> appended;
    silent([&] {
        appended =
            appendLine(state.LogFileName, logLine(kind, now(state), withoutLeadingTime(text)));
    });
    if (!appended) {
        return;  // the line was never made (no clock): nothing was tried on the file
    }
    noteWrite(*appended, state);
    if (appended->error == 0 && appended->size > state.LogfileSize * BytesPerKilobyte) {
        ReduziereLog(state);
    }
}

// The log is read whole before anything is written: a log that cannot be read, or whose
// reading fails before its end, stays as it is, and the reduced log takes its place in one
// rename, so that no failure can leave the log lost or cut short.
void ReduziereLog(InterfaceState& state) {
    Trap silent = Trap::silent();
    silent([&] {
        std::optional<std::string> log = readFileContent(state.LogFileName);
        if (!log) {
            return;
        }
        const auto start = std::llround(static_cast<double>(state.LogfileSize) *
                                        static_cast<double>(BytesPerKilobyte) * 0.1);
        // The byte at position `start`, counted from 1, and the rest of its line are dropped.
        const long long skipped = std::clamp<long long>(start - 1, 0, std::ssize(*log));
        const std::size_t firstKept = nextLineStart(*log, static_cast<std::size_t>(skipped));
        const DateTime moment = now(state);
        const std::string head = "T; " + moment.dateText() + "; " + moment.timeText() +
                                 "; File size reduced" + std::string(LineEnd);
        log->replace(0, firstKept, head);
        endLinesWithCrLf(*log, head.size());
        replaceFileContent(state.LogFileName, *log);
    });
}

}  // namespace mervane
