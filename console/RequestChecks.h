#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mervane::console {

// Whether `given` equals `token`, in a time that depends on the length of `given` only, never
// on where the two first differ.
bool sameToken(std::string_view given, std::string_view token);

// The token of an `Authorization: Bearer <token>` header; nothing for another header.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// Whether a request comes from the console's own pages: its `Origin` (when sent) is the
// console's own scheme and host, and its `Sec-Fetch-Site` (when sent) is "same-origin". A tool
// that sends neither (curl) is no browser and is let through to the token check.
bool sameSite(std::string_view origin, std::string_view secFetchSite, std::string_view host,
              bool https);

// Whether a `Content-Type` names JSON (parameters such as the charset aside).
bool isJson(std::string_view contentType);

}  // namespace mervane::console
