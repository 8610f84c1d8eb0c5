#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "dff_convert/dff_json.hpp"
#include "text/json_text.hpp"

namespace {

using dff_convert::DffInteger;
using dff_convert::DffJsonError;
using dff_convert::DffNode;
using dff_convert::DffValue;

DffNode node(std::string type, std::string name = {}, std::vector<std::pair<std::string, DffValue>> props = {},
             std::vector<DffNode> children = {}) {
    DffNode n;
    n.type = std::move(type);
    n.name = std::move(name);
    for (auto& [k, v] : props) EXPECT_TRUE(n.properties.insert(k, std::move(v)));
    n.children = std::move(children);
    return n;
}

// The text written straight from the tree, which must be the text of the JSON value.
std::string text(const DffNode& n) {
    auto j = dff_convert::dff_node_to_json(n);
    EXPECT_TRUE(j.ok());
    auto direct = dff_convert::dff_node_to_json_text(n);
    EXPECT_TRUE(direct.ok());
    if (!j || !direct) return std::string();
    EXPECT_EQ(*direct, text::json_text(*j));
    // Reserved up front from a file size or grown as it is written: the same text.
    auto reserved = dff_convert::dff_node_to_json_text(n, direct->size());
    EXPECT_TRUE(reserved.ok() && *reserved == *direct);
    return *direct;
}

// The value's text; written straight from a tree that holds it, it is the same.
std::string value_text(const DffValue& v) {
    auto j = dff_convert::dff_value_to_json(v);
    EXPECT_TRUE(j.ok());
    if (!j) return std::string();
    const std::string out = text::json_text(*j);
    EXPECT_EQ(text(node("T", "", {{"v", v}})), R"({"Children":[],"Type":"T","v":)" + out + "}");
    return out;
}

TEST(DffJson, EmptyNodeHasChildrenAndType) {
    auto j = dff_convert::dff_node_to_json(node("TestForm"));
    ASSERT_TRUE(j.ok());
    EXPECT_EQ(j->size(), 2u);
    EXPECT_EQ(text::json_text(*j), R"({"Children":[],"Type":"TestForm"})");
}

TEST(DffJson, MembersStandInByteOrderOfTheirKeys) {
    EXPECT_EQ(text(node("T", "N", {{"zeta", DffValue::integer(2)}, {"Alpha", DffValue::integer(1)}})),
              R"({"Alpha":1,"Children":[],"Name":"N","Type":"T","zeta":2})");
    // Keys compare as UTF-8 bytes: "é" (C3 A9) after "z", "_" (5F) between capitals and "a".
    EXPECT_EQ(text(node("T", "", {{"\xC3\xA9", DffValue::nil()}, {"z", DffValue::nil()}, {"_", DffValue::nil()}})),
              "{\"Children\":[],\"Type\":\"T\",\"_\":null,\"z\":null,\"\xC3\xA9\":null}");
}

TEST(DffJson, PropertiesReplaceNameAndTypeButNotChildren) {
    EXPECT_EQ(text(node("T", "N", {{"Type", DffValue::string("x")}, {"Name", DffValue::identifier("y")}})),
              R"({"Children":[],"Name":"y","Type":"x"})");
    // A property "Name" appears even when the object has no name of its own.
    EXPECT_EQ(text(node("T", "", {{"Name", DffValue::integer(5)}})), R"({"Children":[],"Name":5,"Type":"T"})");
    EXPECT_EQ(text(node("T", "", {{"Children", DffValue::string("lost")}}, {node("C")})),
              R"({"Children":[{"Children":[],"Type":"C"}],"Type":"T"})");
}

TEST(DffJson, ChildrenKeepStreamOrder) {
    EXPECT_EQ(text(node("T", "", {}, {node("B"), node("A", "", {}, {node("Z")}), node("C")})),
              R"({"Children":[{"Children":[],"Type":"B"},{"Children":[{"Children":[],"Type":"Z"}],"Type":"A"},)"
              R"({"Children":[],"Type":"C"}],"Type":"T"})");
}

TEST(DffJson, LineFeedRuleAppliesToStringsOnly) {
    struct Case {
        std::string in;
        std::string out;  // the string's characters after conversion
    };
    const Case cases[] = {
        {"a\\nb", "a\nb"},    {"\\\\n", "\\\n"}, {"ends\\", "ends\\"}, {"\\n\\n", "\n\n"}, {"\\nn", "\nn"},
        {"\\t\\r", "\\t\\r"}, {"\\N", "\\N"},    {"\n", "\n"},         {"", ""},
    };
    for (const auto& c : cases) {
        auto j = dff_convert::dff_value_to_json(DffValue::string(c.in));
        ASSERT_TRUE(j.ok());
        EXPECT_EQ(j->get<std::string>(), c.out) << c.in;
        // Nested in a list the rule holds too.
        auto l = dff_convert::dff_value_to_json(DffValue::list({DffValue::list({DffValue::string(c.in)})}));
        ASSERT_TRUE(l.ok());
        EXPECT_EQ((*l)[0][0].get<std::string>(), c.out) << c.in;
        value_text(DffValue::list({DffValue::list({DffValue::string(c.in)})}));
    }
    // Identifiers, set members, names and class names keep their backslashes.
    EXPECT_EQ(value_text(DffValue::identifier("a\\nb")), R"("a\\nb")");
    EXPECT_EQ(value_text(DffValue::set({"a\\nb"})), R"(["a\\nb"])");
    EXPECT_EQ(text(node("T\\n", "N\\n", {{"P\\n", DffValue::nil()}})),
              R"({"Children":[],"Name":"N\\n","P\\n":null,"Type":"T\\n"})");
}

TEST(DffJson, Values) {
    EXPECT_EQ(value_text(DffValue::nil()), "null");
    EXPECT_EQ(value_text(DffValue::integer(-1)), "-1");
    EXPECT_EQ(value_text(DffValue::boolean(false)), "false");
    EXPECT_EQ(value_text(DffValue::floating(2.0)), "2.0");
    EXPECT_EQ(value_text(DffValue::floating(-0.0)), "-0.0");
    EXPECT_EQ(value_text(DffValue::floating(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(value_text(DffValue::floating(-HUGE_VAL)), "null");
    EXPECT_EQ(value_text(DffValue::binary({0x00, 0x41, 0xE9, 0xFF})), "\"\\u0000A\xC3\xA9\xC3\xBF\"");
    std::vector<std::uint8_t> every_byte(256);
    std::iota(every_byte.begin(), every_byte.end(), 0);
    EXPECT_EQ(value_text(DffValue::binary(every_byte)).size(), 2 + 6 * 27 + 2 * 5 + 2 * 2 + 94 + 2 * 128);
    // Plain ASCII, escapes, invalid UTF-8 and both together, in a string and a key.
    for (const std::string& t :
         {std::string("plain"), std::string("a\"b\\c\x01"), std::string("\xFF\xC3"), std::string("\t\xE9x")}) {
        value_text(DffValue::identifier(t));
        text(node("T", "", {{t, DffValue::nil()}}));
    }
    EXPECT_EQ(value_text(DffValue::list({DffValue::set({"x"}), DffValue::nil()})), R"([["x"],null])");
    auto j = dff_convert::dff_value_to_json(DffValue::floating(2.0));
    ASSERT_TRUE(j.ok());
    EXPECT_TRUE(j->is_number_float());
}

// Texts are written eight bytes at a time and long ones a slice at a time: a special character
// at every position of a short text, and on either side of the slice boundaries of a long one,
// gives the bytes of the JSON value.
TEST(DffJson, TextsAtEveryPositionMatchTheValue) {
    const std::string specials[] = {
        "\"", "\\", "\\n", "\x01", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xED\xA0\x80"};
    for (const std::string& special : specials) {
        for (std::size_t length = 0; length <= 17; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string t(length, 'a');
                t.insert(at, special);
                value_text(DffValue::string(t));
                text(node("T", t, {{t, DffValue::set({t, t})}}));
            }
        }
        for (std::size_t at : {4090u, 4093u, 4094u, 4095u, 4096u, 4097u, 8189u, 8192u}) {
            std::string t(10000, 'x');
            t.replace(at, special.size(), special);
            value_text(DffValue::string(t));
            value_text(DffValue::identifier(t));
        }
    }
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    value_text(DffValue::binary(bytes));
}

TEST(DffJson, IntegersBeyondSixtyFourBitsFail) {
    const DffInteger two64 = DffInteger{1} << 64;
    const DffInteger two63 = DffInteger{1} << 63;
    EXPECT_EQ(value_text(DffValue::integer(two64 - 1)), "18446744073709551615");
    EXPECT_EQ(value_text(DffValue::integer(two63)), "9223372036854775808");
    EXPECT_EQ(value_text(DffValue::integer(-two63)), "-9223372036854775808");
    for (DffInteger v : {two64, -two63 - 1, two64 * 1000}) {
        auto j = dff_convert::dff_value_to_json(DffValue::integer(v));
        ASSERT_FALSE(j.ok());
        EXPECT_EQ(j.error(), DffJsonError::IntegerOutOfRange);
    }
    // Anywhere in the tree.
    auto j = dff_convert::dff_node_to_json(
        node("T", "", {}, {node("C", "", {{"P", DffValue::list({DffValue::integer(two64)})}})}));
    ASSERT_FALSE(j.ok());
    EXPECT_EQ(dff_convert::to_string(j.error()), "integer outside the 64-bit range");
    auto direct = dff_convert::dff_node_to_json_text(
        node("T", "", {}, {node("C", "", {{"P", DffValue::list({DffValue::integer(two64)})}})}));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), DffJsonError::IntegerOutOfRange);
}

TEST(DffProperties, InsertKeepsOrderAndRefusesRepeats) {
    dff_convert::DffProperties p;
    EXPECT_TRUE(p.insert("b", DffValue::integer(1)));
    EXPECT_TRUE(p.insert("a", DffValue::integer(2)));
    EXPECT_FALSE(p.insert("b", DffValue::integer(3)));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.begin()->first, "b");
    EXPECT_EQ(*p.find("b"), DffValue::integer(1));
    EXPECT_EQ(p.find("c"), nullptr);
}

}  // namespace
