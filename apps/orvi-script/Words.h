#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace mervane::script {

// A line of a scenario that cannot be understood.
class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One word of a scenario line: `text` with its quotes taken out and its escapes resolved, `raw`
// exactly as written (values keep their quotes for the value notation).
struct Word {
    std::string text;
    std::string raw;
};

// The words of a line, separated by blanks. A quoted part may hold blanks; inside it \" is a
// quote and \\ a backslash. Fails with a `ParseError` on a quote that is not closed.
std::vector<Word> splitWords(const std::string& line);

// The line without its leading and trailing blanks.
std::string trimmed(const std::string& line);

}  // namespace mervane::script
