/*
 * Checks the compact JSON text written for nlohmann values, by comparing exact strings and by
 * parsing the text back. The cases cover number forms, string escapes, repair of ill-formed UTF-8,
 * key order, binary values and very deep nesting. Both json and ordered_json go through the same
 * function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonText, Scalars) {
    struct Case {
        json value;
        const char* text;
    };
    // The integer limits show that neither signed nor unsigned values pass through a double.
    // 0.00001 is still written out while 2.5e-6 takes an exponent, and NaN and the infinities
    // become null because JSON has no form for them.
    const Case cases[] = {
        {json(nullptr), "null"},
        {json(true), "true"},
        {json(false), "false"},
        {json(0), "0"},
        {json(-42), "-42"},
        {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {json(1.0), "1.0"},
        {json(-2.5), "-2.5"},
        {json(0.25), "0.25"},
        {json(0.00001), "0.00001"},
        {json(2.5e-6), "2.5e-6"},
        {json(1e16), "1e16"},
        {json(-0.0), "-0.0"},
        {json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {json(HUGE_VAL), "null"},
        {json(-HUGE_VAL), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::json_text(c.value), c.text) << c.text;
}

TEST(JsonText, StringEscapes) {
    struct Case {
        std::string in;
        const char* text;
    };
    // Only the quote, the backslash and controls below 0x20 are escaped; DEL, the slash and U+2028
    // stay as they are. The length 3 is needed because the string starts with a NUL.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1b", R"("\u000b\u001b")"},
        {"\x7f", "\"\x7f\""},
        {"a/b</script>", R"("a/b</script>")"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::json_text(json(c.in)), c.text) << c.text;
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string text;
    };
    // The cut sequence E2 82 gives one U+FFFD and the newline after it survives as an escape,
    // while the surrogate ED A0 80 gives three. The split literals keep a following letter such as
    // b from being read as part of the hex escape.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "\"a" + fffd + "b\""},
        {"\xC3", "\"" + fffd + "\""},
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"\xE2\x82"
         "\n",
         "\"" + fffd + "\\n\""},
        {"ok\xC0\xAF\"", "\"ok" + fffd + fffd + "\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::json_text(json(c.in)), c.text);
        // In keys too.
        json obj = json::object();
        obj[c.in] = 1;
        EXPECT_EQ(text::json_text(obj), "{" + c.text + ":1}");
    }
}

TEST(JsonText, ContainersAreCompact) {
    EXPECT_EQ(text::json_text(json::array()), "[]");
    EXPECT_EQ(text::json_text(json::object()), "{}");
    const json j = json::parse(R"({"b":[1,2.0,{"x":null}],"a":{},"c":[[]],"A":"s"})");
    // json sorts its keys by byte, so "A" comes before "a" although it was parsed last.
    EXPECT_EQ(text::json_text(j), R"({"A":"s","a":{},"b":[1,2.0,{"x":null}],"c":[[]]})");
}

TEST(JsonText, OrderedJsonKeepsInsertionOrder) {
    ordered_json j;
    j["zeta"] = 1;
    j["Alpha"] = ordered_json::array({true, "x"});
    j["mid"] = ordered_json::object();
    j["mid"]["y"] = 0.5;
    j["mid"]["b"] = nullptr;
    EXPECT_EQ(text::json_text(j), R"({"zeta":1,"Alpha":[true,"x"],"mid":{"y":0.5,"b":null}})");
}

TEST(JsonText, BinaryIsAnArrayOfBytes) {
    EXPECT_EQ(text::json_text(json::binary({0, 127, 255})), "[0,127,255]");
    EXPECT_EQ(text::json_text(json::binary({})), "[]");
}

TEST(JsonText, AppendsToExistingText) {
    std::string out = "x=";
    text::append_json_text(out, json::array({1, "a"}));
    EXPECT_EQ(out, R"(x=[1,"a"])");
}

// A writer that called itself once per level would need 100000 nested calls here.
TEST(JsonText, DeepValuesDoNotExhaustTheStack) {
    constexpr int kDepth = 100000;
    json j = json::array();
    for (int i = 0; i < kDepth; ++i) {
        json outer = json::array();
        // Moving keeps each step cheap; copying would duplicate the whole nest built so far.
        outer.push_back(std::move(j));
        j = std::move(outer);
    }
    const std::string text = text::json_text(j);
    // The extra bracket on each side is the empty array the loop started from.
    EXPECT_EQ(text, std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']'));
}

TEST(JsonText, ReadsBackToTheSameValue) {
    const json j =
        json::parse(R"({"s":"\u0001\u00e9/\"","n":[-1,18446744073709551615,0.1,1e300,5e-324],"o":{"":true}})");
    EXPECT_EQ(json::parse(text::json_text(j)), j);
}

}  // namespace
