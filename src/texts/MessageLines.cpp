#include <optional>
#include <string_view>

#include "log/ErrorReport.h"
#include "log/LogFile.h"
#include "texts/Texts.h"

namespace mervane {
namespace {

constexpr std::string_view Mark = "$$$";

// The fields of one message line in the working record, and how the line is logged. The error
// line has a number, shown in front of its text; the communication line has none.
struct MessageLine {
    std::string& text;
    DateTime& time;
    const Int16* number;
    std::string& key;
    std::string& lastKey;
    std::string& translated;
    std::string& shown;
    const char* logKind;
    std::int16_t logLevel;
};

// Byte offsets of the two marks around a text's key: the first "$$$" and the next one that
// begins after its end. A mark is plain ASCII, so the offsets never cut a multibyte character.
struct Marks {
    std::size_t first;
    std::size_t second;
};

std::optional<Marks> findMarks(std::string_view text) {
    const std::size_t first = text.find(Mark);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = text.find(Mark, first + Mark.size());
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    return Marks{first, second};
}

std::string keyBetween(std::string_view text, const Marks& marks) {
    const std::size_t begin = marks.first + Mark.size();
    return std::string(text.substr(begin, marks.second - begin));
}

// The line as shown: the number in front when the line has one, then the text with its marked
// key replaced by the translation.
std::string composed(const MessageLine& line, std::string_view text,
                     const std::optional<Marks>& marks) {
    std::string result;
    if (line.number != nullptr) {
        result.append("#").append(std::to_string(line.number->value())).append(": ");
    }
    if (!marks) {
        return result.append(text);
    }
    return result.append(text.substr(0, marks->first))
        .append(line.translated)
        .append(text.substr(marks->second + Mark.size()));
}

// Stores the raw text and time of a line, translates its key (only when the key changed or the
// caller forces it, so that a line repeated on every pass is looked up once), composes the
// shown line and logs it when the threshold allows.
void setLine(const MessageLine& line, const std::string& text, DateTime time, Int16 logThreshold,
             bool forceLookup, InterfaceState& state, const std::string& name,
             LanguageSelector* language) {
    ReportingTrap trap(name, "", state.Report);
    line.time = time;
    trap([&] { line.text = text; });
    const std::optional<Marks> marks = findMarks(text);
    if (marks) {
        trap([&] { line.key = keyBetween(text, *marks); });
        if (line.key != line.lastKey || forceLookup) {
            trap([&] { line.translated = HoleIndexText(line.key, name, language, state.Report); });
            trap([&] { line.lastKey = line.key; });
        }
    }
    trap([&] { line.shown = composed(line, text, marks); });
    if (logThreshold >= 0 && state.LogfileLevel >= logThreshold) {
        SchreibeLog(line.shown, line.logKind, Int16(line.logLevel), state);
    }
}

}  // namespace

void SetzeKommZeile(const std::string& text, DateTime time, Int16 logThreshold, bool forceLookup,
                    InterfaceState& state, const std::string& callerName,
                    LanguageSelector* language) {
    const MessageLine line{.text = state.CommLineText,
                           .time = state.CommLineTime,
                           .number = nullptr,
                           .key = state.CommLineKey,
                           .lastKey = state.CommLineLastKey,
                           .translated = state.CommLineTranslated,
                           .shown = state.CommLineShown,
                           .logKind = "K",
                           .logLevel = 1};
    setLine(line, text, time, logThreshold, forceLookup, state, callerName + ".SetzeKommZeile",
            language);
}

void SetzeFehlerZeile(const std::string& text, DateTime time, Int16 errorNumber, Int16 logThreshold,
                      bool forceLookup, InterfaceState& state, const std::string& callerName,
                      LanguageSelector* language) {
    state.ErrorNumber = errorNumber;
    const MessageLine line{.text = state.ErrorLineText,
                           .time = state.ErrorLineTime,
                           .number = &state.ErrorNumber,
                           .key = state.ErrorLineKey,
                           .lastKey = state.ErrorLineLastKey,
                           .translated = state.ErrorLineTranslated,
                           .shown = state.ErrorLineShown,
                           .logKind = "E",
                           .logLevel = 0};
    setLine(line, text, time, logThreshold, forceLookup, state, callerName + ".SetzeFehlerZeile",
            language);
}

}  // namespace mervane
