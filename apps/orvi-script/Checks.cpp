/*
 * Judges expectations against a trace held by reference, so lines added after construction are
 * seen too. A match of expect moves the cursor next_ forward, and expectNone searches from there
 * without moving it. expectNever only notes where the trace ends at that moment; finish does the
 * search, so it must be called once, after the run, or these checks are never counted.
 */
#include "Checks.h"

#include "Pattern.h"
#include "backends/sim/ValueNotation.h"

namespace mervane::script {

std::size_t Checks::find(const std::string& pattern, std::size_t from) const {
    for (std::size_t at = from; at < trace_.size(); ++at) {
        if (matchesPattern(pattern, trace_[at])) {
            return at;
        }
    }
    return trace_.size();
}

void Checks::noMatch(int line, const std::string& kind, const std::string& pattern,
                     std::size_t from) {
    const std::size_t at = find(pattern, from);
    if (at == trace_.size()) {
        ++passed_;
        return;
    }
    fail(line, kind + " " + sim::quoted(pattern) + ": trace line " + std::to_string(at + 1) +
                   " is " + sim::quoted(trace_[at]));
}

void Checks::fail(int line, const std::string& message) {
    ++failed_;
    out_ << "FAIL line " << line << ": " << message << '\n';
}

void Checks::expect(int line, const std::string& pattern) {
    const std::size_t at = find(pattern, next_);
    if (at == trace_.size()) {
        // next_ is an index, but it equals the last matched line counted from 1: a match at index
        // 4 sets it to 5. A failed expect leaves it unchanged.
        fail(line, "expect " + sim::quoted(pattern) + ": no such line after trace line " +
                       std::to_string(next_));
        return;
    }
    next_ = at + 1;
    ++passed_;
}

void Checks::expectNone(int line, const std::string& pattern) {
    noMatch(line, "expect-none", pattern, next_);
}

void Checks::expectNever(int line, const std::string& pattern) {
    nevers_.push_back({line, pattern, trace_.size()});
}

void Checks::finish() {
    for (const Never& never : nevers_) {
        noMatch(never.line, "expect-never", never.pattern, never.from);
    }
}

}  // namespace mervane::script
