#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mervane::plant {

// A JSON object of the plant file at a key path ("plc.endpoints.line1"): typed access to its
// fields that fails with a PlantError naming the file, the field's path and the reason.
class JsonFields {
  public:
    // Fails when `value` is no object.
    JsonFields(const nlohmann::json& value, std::string path, const std::string& file);

    const std::string& path() const { return path_; }
    const std::string& file() const { return file_; }
    std::string pathOf(const std::string& key) const;
    [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

    // Fails on the first key not among `known`.
    void allowOnly(std::initializer_list<const char*> known) const;
    bool has(const char* key) const { return value_.contains(key); }
    const nlohmann::json& raw(const char* key) const { return value_.at(key); }

    // A required text; fails when missing or no text.
    std::string text(const char* key) const;
    std::optional<std::string> optionalText(const char* key) const;
    // A required whole number within min..max (a number like 7.0 counts as whole).
    int whole(const char* key, long long min, long long max) const;
    int wholeOr(const char* key, long long min, long long max, int fallback) const;
    // A required object.
    JsonFields object(const char* key) const;

  private:
    const nlohmann::json& value_;
    std::string path_;
    const std::string& file_;
};

}  // namespace mervane::plant
