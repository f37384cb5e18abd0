/*
 * Checks the JSON writer by parsing its output with nlohmann::json, so that escapes and structure
 * are judged by an independent reader.
 */
#include "base/JsonText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace mervane {
namespace {

TEST(JsonText, StringsComeBackAsTheyWereWithInvalidUtf8Replaced) {
    // `read` differs from `text` only where the bytes are not valid UTF-8. Each offending byte
    // becomes one U+FFFD: the two bytes of a cut sequence give two, an encoded surrogate three.
    struct Case {
        std::string text;
        std::string read;
    };
    for (const Case& string :
         {Case{"plain", "plain"}, Case{"say \"hi\" \\ back/slash", "say \"hi\" \\ back/slash"},
          Case{"line\nnext\r\ttab", "line\nnext\r\ttab"},
          Case{std::string("nul\0 bell\x07 del\x7f", 14),
               std::string("nul\0 bell\x07 del\x7f", 14)},
          Case{"\xC3\x9C"
               "berdruck \xE2\x82\xAC \xF0\x9F\x94\xA7",
               "\xC3\x9C"
               "berdruck \xE2\x82\xAC \xF0\x9F\x94\xA7"},
          Case{"Latin-1 \xFC", "Latin-1 \xEF\xBF\xBD"},
          Case{"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
          Case{"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
        std::string out;
        appendJsonString(out, string.text);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), string.read) << out;
    }
}

TEST(JsonText, NestedObjectsSeparateTheirMembersAndRoundTrip) {
    std::string out;
    JsonText json(out);
    json.beginObject().key("a").number(std::int64_t{-3}).key("b").beginObject();
    json.key("c").boolean(true).key("d").null().endObject().key("e").string("x").endObject();
    EXPECT_EQ(out, R"({"a":-3,"b":{"c":true,"d":null},"e":"x"})");
    // dump writes members sorted by key and without blanks, so this equality also relies on the
    // keys being added in alphabetical order.
    EXPECT_EQ(nlohmann::json::parse(out).dump(), out);
}

}  // namespace
}  // namespace mervane
