/*
 * Gives the section readers checked values out of the parsed JSON and turns an unknown key, a
 * wrong type or a number out of range into a PlantError. A root object starts with an empty path,
 * and object() steps one level down and lengthens it, so a failure deep inside still names the
 * whole key path.
 */
#include "plant/JsonFields.h"

#include <cmath>

#include "plant/PlantError.h"

namespace mervane::plant {

// Keeps references to the JSON value and the file name, so both must outlive this object; the path
// is its own copy.
JsonFields::JsonFields(const nlohmann::json& value, std::string path, const std::string& file)
    : value_(value), path_(std::move(path)), file_(file) {
    if (!value_.is_object()) {
        throw PlantError(file_ + ": " + (path_.empty() ? std::string("the file") : path_) +
                         ": must be an object");
    }
}

// Key "tags" under path "plc" gives "plc.tags"; at the root the key stands alone.
std::string JsonFields::pathOf(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
}

void JsonFields::fail(const std::string& key, const std::string& reason) const {
    throw PlantError(file_ + ": " + pathOf(key) + ": " + reason);
}

void JsonFields::allowOnly(std::initializer_list<const char*> known) const {
    for (const auto& [key, field] : value_.items()) {
        bool isKnown = false;
        for (const char* name : known) {
            isKnown = isKnown || key == name;
        }
        if (!isKnown) {
            fail(key, "unknown key");
        }
    }
}

std::string JsonFields::text(const char* key) const {
    if (!has(key)) {
        fail(key, "missing (required)");
    }
    const nlohmann::json& field = raw(key);
    if (!field.is_string()) {
        fail(key, "must be a text");
    }
    return field.get<std::string>();
}

std::optional<std::string> JsonFields::optionalText(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return text(key);
}

int JsonFields::whole(const char* key, long long min, long long max) const {
    if (!has(key)) {
        fail(key, "missing (required)");
    }
    const nlohmann::json& field = raw(key);
    const std::string range =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    if (!field.is_number()) {
        fail(key, "must be " + range);
    }
    // Reading a double lets 7.0 pass while 7.5 fails the floor test. The range is checked before
    // the cast, so min and max must themselves fit an int.
    const double number = field.get<double>();
    if (std::floor(number) != number || number < static_cast<double>(min) ||
        number > static_cast<double>(max)) {
        fail(key, "must be " + range + ", not " + field.dump());
    }
    return static_cast<int>(number);
}

int JsonFields::wholeOr(const char* key, long long min, long long max, int fallback) const {
    // The fallback replaces an absent key, not a bad value: an explicit null counts as present and
    // fails in whole().
    return has(key) ? whole(key, min, max) : fallback;
}

JsonFields JsonFields::object(const char* key) const {
    if (!has(key)) {
        fail(key, "missing (required)");
    }
    return JsonFields(raw(key), pathOf(key), file_);
}

}  // namespace mervane::plant
