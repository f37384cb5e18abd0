#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mervane::script {

// The expectations of a scenario, checked against the trace of its run. Every failed one is
// printed at once as "FAIL line N: ...".
class Checks {
  public:
    Checks(const std::vector<std::string>& trace, std::ostream& out) : trace_(trace), out_(out) {}

    // The first trace line after the last matched one that matches becomes the last matched.
    void expect(int line, const std::string& pattern);
    // No trace line after the last matched one matches.
    void expectNone(int line, const std::string& pattern);
    // No trace line from here to the end of the run matches; checked by `finish`.
    void expectNever(int line, const std::string& pattern);
    // Something that went wrong in the run itself, counted as a failed expectation.
    void fail(int line, const std::string& message);
    // Checks the `expectNever` lines.
    void finish();

    int passed() const { return passed_; }
    int failed() const { return failed_; }

  private:
    struct Never {
        int line;
        std::string pattern;
        std::size_t from;
    };
    // The first trace line at `from` or later that matches, or the end.
    std::size_t find(const std::string& pattern, std::size_t from) const;
    // Passes when no trace line from `from` on matches, else fails naming the first that does.
    void noMatch(int line, const std::string& kind, const std::string& pattern, std::size_t from);

    const std::vector<std::string>& trace_;
    std::ostream& out_;
    // The trace lines before this one have been passed by a match.
    std::size_t next_ = 0;
    std::vector<Never> nevers_;
    int passed_ = 0;
    int failed_ = 0;
};

}  // namespace mervane::script
