/*
 * Decides on request header values alone: whether a token matches, whether a request comes from
 * the console's own site and whether its body is declared as JSON.
 */
#include "console/RequestChecks.h"

#include <algorithm>
#include <cctype>

namespace mervane::console {
namespace {

std::string lower(std::string_view text) {
    std::string lowered(text);
    // The unsigned char parameter matters, since tolower is undefined for negative values.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool sameToken(std::string_view given, std::string_view token) {
    // Every byte of `given` is compared with a byte of `token` (the token repeated when `given`
    // is longer), so that neither the position of a difference nor the token's length shows.
    unsigned difference = given.size() == token.size() ? 0u : 1u;
    // An empty token matches nothing, and the modulo below would divide by zero.
    if (token.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^
                      static_cast<unsigned char>(token[i % token.size()]);
    }
    return difference == 0 && !given.empty();
}

std::optional<std::string_view> bearerToken(std::string_view authorization) {
    authorization = trimmed(authorization);
    constexpr std::string_view Scheme = "bearer ";
    // The trimming has removed a trailing space, so a bare "Bearer " is too short here. The
    // returned view points into the caller's header text.
    if (authorization.size() <= Scheme.size() ||
        lower(authorization.substr(0, Scheme.size())) != Scheme) {
        return std::nullopt;
    }
    return trimmed(authorization.substr(Scheme.size()));
}

bool sameSite(std::string_view origin, std::string_view secFetchSite, std::string_view host,
              bool https) {
    // An absent header decides nothing; one that is present must agree.
    if (!secFetchSite.empty() && lower(secFetchSite) != "same-origin") {
        return false;
    }
    if (origin.empty()) {
        return true;
    }
    const std::string own = std::string(https ? "https://" : "http://") + lower(host);
    return lower(origin) == own;
}

bool isJson(std::string_view contentType) {
    // Without a semicolon, find gives npos and the whole text is taken; "Application/JSON;
    // charset=utf-8" passes.
    const std::string_view media = trimmed(contentType.substr(0, contentType.find(';')));
    return lower(media) == "application/json";
}

}  // namespace mervane::console
