#include "Pattern.h"

#include <vector>

namespace mervane::script {
namespace {

// The text cut into its characters, each a whole UTF-8 sequence.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        while (at + length < text.size() &&
               (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
            ++length;
        }
        result.push_back(text.substr(at, length));
        at += length;
    }
    return result;
}

}  // namespace

bool matchesPattern(const std::string& pattern, const std::string& line) {
    const auto p = characters(pattern);
    const auto s = characters(line);
    // Greedy matching with a return to the last star: linear in practice, never exponential.
    std::size_t pi = 0;
    std::size_t si = 0;
    std::size_t starAt = std::string::npos;
    std::size_t starMatched = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == "?" || (p[pi] != "*" && p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == "*") {
            starAt = pi++;
            starMatched = si;
        } else if (starAt != std::string::npos) {
            pi = starAt + 1;
            si = ++starMatched;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == "*") {
        ++pi;
    }
    return pi == p.size();
}

}  // namespace mervane::script
