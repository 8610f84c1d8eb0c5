/*
 * Checks the DFF reader on whole files and one low-level reader at a time. Streams are written out
 * as bytes or built from Obj descriptions and value helpers, read with dff_to_json, then compared
 * as a tree, as JSON text through convert, or as an error through error_of. One reference file is
 * kept as bytes, as a description and as JSON, which ties the generator behind many other tests to
 * fixed bytes. Two parameterised tables run one value or one faulty stream per case; the tests
 * after them cover repeated names, cut files, nesting depth and error texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dff_convert/dff_convert.hpp"
#include "dff_stream_writer.hpp"
#include "text/json_text.hpp"

namespace {

using namespace dff_test;
using dff_convert::DffError;
using dff_convert::DffErrorKind;

// The JSON text of a file, or the error it gives as "error: Kind(byte)".
std::string convert(const Bytes& bytes) {
    // Reading and writing fail in different ways here: a read error is returned as text that no
    // expected JSON equals, so a comparison in the calling test fails and shows the error kind.
    // The text comes from the stream operator, not from to_string.
    auto node = dff_convert::dff_to_json(bytes);
    if (!node) {
        std::ostringstream os;
        os << "error: " << node.error();
        return os.str();
    }
    auto json = dff_convert::dff_node_to_json(*node);
    auto direct = dff_convert::dff_node_to_json_text(*node);
    // Neither result may be dereferenced after a failure, so this has to come before the
    // comparison of the two writers.
    if (!json || !direct) return "json error";
    EXPECT_EQ(*direct, text::json_text(*json));  // written straight from the tree, same bytes
    return *direct;
}

// For streams that must be refused. If one is accepted, EXPECT_FALSE records the failure and a
// default DffError is returned, because there is no error to take from a successful result.
DffError error_of(const Bytes& bytes) {
    auto node = dff_convert::dff_to_json(bytes);
    EXPECT_FALSE(node.ok());
    return node ? DffError{} : node.error();
}

// Header and signature in front of whatever record bytes follow.
Bytes header(std::string_view resource = "MAIN") {
    // The layout is FF, the type 0A 00, the resource name with its closing zero, the flags 30 10,
    // a four-byte size and the signature. The size is left at 0 although records follow, so tests
    // built on this also rely on the reader not holding the size against the data.
    return Bytes{0xFF, 0x0A, 0x00} + raw(resource) + Bytes{0x00, 0x30, 0x10} + le(0, 4) + raw("TPF0");
}

// A root "T" with one property "P" whose value bytes are given raw, closed properly.
Bytes one_property(const Bytes& value) {
    // The first closing zero stands where the next property name would start and ends the
    // properties; the second ends the children. The value must bring its own tag and, for a list
    // or set, its own terminator, or these zeros are taken as part of it.
    return header() + short_str("T") + short_str("") + short_str("P") + value + Bytes{0, 0};
}

// Kept as literal bytes so that the reader and the test generator are both measured against
// something neither of them produced. A change here needs the same change in kWorkedExampleJson
// and worked_example_description.
const Bytes kWorkedExample = {
    0xff, 0x0a, 0x00, 0x4d, 0x41, 0x49, 0x4e, 0x00, 0x30, 0x10, 0x6b, 0x00, 0x00, 0x00, 0x54, 0x50, 0x46, 0x30,
    0x08, 0x54, 0x65, 0x73, 0x74, 0x46, 0x6f, 0x72, 0x6d, 0x04, 0x4d, 0x61, 0x69, 0x6e, 0x07, 0x43, 0x61, 0x70,
    0x74, 0x69, 0x6f, 0x6e, 0x06, 0x04, 0x61, 0x5c, 0x6e, 0x62, 0x05, 0x57, 0x69, 0x64, 0x74, 0x68, 0x03, 0x40,
    0x01, 0x07, 0x56, 0x69, 0x73, 0x69, 0x62, 0x6c, 0x65, 0x09, 0x05, 0x53, 0x63, 0x61, 0x6c, 0x65, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0x3f, 0x05, 0x53, 0x74, 0x79, 0x6c, 0x65, 0x0b, 0x06, 0x66,
    0x73, 0x42, 0x6f, 0x6c, 0x64, 0x00, 0x00, 0x05, 0x4c, 0x61, 0x62, 0x65, 0x6c, 0x00, 0x0b, 0x46, 0x6f, 0x6e,
    0x74, 0x2e, 0x48, 0x65, 0x69, 0x67, 0x68, 0x74, 0x02, 0xf5, 0x00, 0x00, 0x00,
};

// Being a raw literal, the \n in Caption is the two-character JSON escape for a line feed, which
// the conversion makes from the backslash and n held in the stream. Keys stand in byte order, with
// Children, Name and Type sorted in among the properties.
const char* const kWorkedExampleJson =
    R"({"Caption":"a\nb","Children":[{"Children":[],"Font.Height":-11,"Type":"Label"}],)"
    R"("Name":"Main","Scale":1.0,"Style":["fsBold"],"Type":"TestForm","Visible":true,"Width":320})";

// The properties are listed in stream order, not in the sorted order of the JSON, and each helper
// fixes the width written: 320 has to be an int16 and -11 an int8 for the generated file to match
// kWorkedExample byte for byte.
Obj worked_example_description() {
    return Obj{"TestForm",
               "Main",
               {{"Caption", v_str("a\\nb")},
                {"Width", v_int16(320)},
                {"Visible", v_bool(true)},
                {"Scale", v_float(1.0)},
                {"Style", v_set({"fsBold"})}},
               {Obj{"Label", "", {{"Font.Height", v_int8(-11)}}, {}}}};
}

// A file that uses every accepted tag, nested objects and lists.
Bytes every_tag_file() {
    // Two tests share this tree: one compares its full JSON, the other cuts the file at every
    // length. A property added here therefore needs its place in the expected text of
    // EveryTagFileGivesItsJson, while the prefix test picks it up by itself.
    Obj root{"TestForm",
             "Form",
             {{"I8", v_int8(-5)},
              {"I16", v_int16(-300)},
              {"I32", v_int32(70000)},
              {"I64", v_int64(-5000000000)},
              {"F", v_float(0.25)},
              {"S", v_str("x\\ny")},
              {"Id", v_ident("ColorRed")},
              {"B0", v_bool(false)},
              {"B1", v_bool(true)},
              {"Bin", v_binary({0x00, 0x41, 0xE9, 0xFF})},
              {"Set", v_set({"a", "b"})},
              {"Long", v_long_str("long text")},
              {"Nil", v_nil()},
              {"W18", v_wide(u"\u00e9\U0001F600")},
              {"U8", v_utf8("\xC3\xA9")},
              {"W21", v_wide(u"AB", 21)},
              {"L", v_list({v_int8(1), v_list({}), v_set({"z"})})}},
             {Obj{"Panel", "P", {{"Height", v_int16(10)}}, {Obj{"Label", "", {}, {}}}}, Obj{"Edit", "E", {}, {}}}};
    return file(root, "FORM1");
}

TEST(DffReader, WorkedExampleGivesItsJson) {
    // The first check involves only the reader and the fixed bytes. The second one validates the
    // generator, so that a failure in a test built with file() can be told apart from a generator
    // that writes something else.
    EXPECT_EQ(convert(kWorkedExample), kWorkedExampleJson);
    // The test generator writes exactly these bytes for the same description.
    EXPECT_EQ(file(worked_example_description()), kWorkedExample);
}

TEST(DffReader, WorkedExampleTree) {
    auto node = dff_convert::dff_to_json(kWorkedExample);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(node->name, "Main");
    EXPECT_EQ(node->type, "TestForm");
    // Properties keep stream order in the tree.
    std::vector<std::string> names;
    // Collected by iteration because order is what is being checked: Width comes before Visible
    // and Scale here, whereas the JSON text puts it last.
    for (const auto& [name, value] : node->properties) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Caption", "Width", "Visible", "Scale", "Style"}));
    EXPECT_EQ(node->properties.find("Caption")->text(), "a\\nb");  // the tree keeps the backslash
    EXPECT_EQ(*node->properties.find("Width"), dff_convert::DffValue::integer(320));
    ASSERT_EQ(node->children.size(), 1u);
    EXPECT_EQ(node->children[0].type, "Label");
    EXPECT_TRUE(node->children[0].name.empty());
}

TEST(DffReader, SmallestStream) {
    // After the class name the three zeros are an empty object name, the end of the properties and
    // the end of the children. Dropping any one of them leaves the stream unfinished.
    auto node = dff_convert::dff_to_json(header() + short_str("TestForm") + Bytes{0, 0, 0});
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(node->type, "TestForm");
    EXPECT_TRUE(node->name.empty());
    EXPECT_TRUE(node->properties.empty());
    EXPECT_TRUE(node->children.empty());
    EXPECT_EQ(convert(header() + short_str("TestForm") + Bytes{0, 0, 0}), R"({"Children":[],"Type":"TestForm"})");
}

TEST(DffReader, BytesAfterTheRootAreIgnored) {
    // The first extra byte, 0xF1, is refused as object flags when it stands at the start of an
    // object. Getting the normal JSON therefore shows that reading stops at the zero that ends the
    // root's children.
    EXPECT_EQ(convert(kWorkedExample + Bytes{0xF1, 0x00, 0xFF, 14}), kWorkedExampleJson);
}

TEST(DffReader, HeaderVariantsAreAccepted) {
    // Empty resource name, a windows-1252 resource name, and a size that matches nothing.
    const Bytes root = short_str("T") + Bytes{0, 0, 0};
    EXPECT_EQ(convert(file(root, "")), R"({"Children":[],"Type":"T"})");
    EXPECT_EQ(convert(file(root, "\x80\xFF")), R"({"Children":[],"Type":"T"})");
    Bytes wrong_size = file(root);
    // The size field starts after 3 bytes of type, the name, its zero and 2 flag bytes. With a
    // four-character name that is offset 3 + 4 + 1 + 2 = 10, so 7 + 4 = 11 hits the second byte of
    // the size.
    wrong_size[7 + 4] = 0xEE;
    EXPECT_EQ(convert(wrong_size), R"({"Children":[],"Type":"T"})");
}

struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique within the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    // Starts with the tag byte. Some cases spell the bytes out instead of calling a helper, which
    // checks the encoding without relying on the generator.
    Bytes value;
    const char* json;  // the JSON text of the property "P"
};

class DffValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DffValues, GiveTheirJson) {
    const auto& c = GetParam();
    // The expected text can be pasted together because "P" sorts after "Children" and before
    // "Type"; another property name could need a different place.
    EXPECT_EQ(convert(file(Obj{"T", "", {{"P", c.value}}, {}})),
              std::string(R"({"Children":[],"P":)") + c.json + R"(,"Type":"T"})");
}

// The float cases follow mantissa * 2^(exponent - 16446), the mantissa being a 64-bit integer and
// the top bit of the second argument the sign. 0xC000 with 0xA000000000000000 is negative with
// exponent 16384: 1.25 * 2^63 * 2^-62 = 2.5, so -2.5. Mantissa 1 with exponent 16446 is 1 * 2^0 =
// 1.0. In the underflow case the power is 2^(-1020 - 63) = 2^-1083, which a double holds as 0.
// Exponent 0 gives 0.0 whatever the mantissa or sign, and infinities and NaN become null.
INSTANTIATE_TEST_SUITE_P(
    EveryTag, DffValues,
    ::testing::Values(
        ValueCase{"int8_min", v_int8(-128), "-128"}, ValueCase{"int8_ff", Bytes{2, 0xFF}, "-1"},
        ValueCase{"int8_max", v_int8(127), "127"}, ValueCase{"int16", v_int16(-32768), "-32768"},
        ValueCase{"int16_pos", v_int16(320), "320"}, ValueCase{"int32", v_int32(-2147483647 - 1), "-2147483648"},
        ValueCase{"int64_ff", Bytes{19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        ValueCase{"int64_min", v_int64(INT64_MIN), "-9223372036854775808"},
        ValueCase{"int64_max", v_int64(INT64_MAX), "9223372036854775807"},
        ValueCase{"float_one", v_ext(0x8000000000000000u, 0x3FFF), "1.0"},
        ValueCase{"float_minus_2_5", v_ext(0xA000000000000000u, 0xC000), "-2.5"},
        ValueCase{"float_two_stays_float", v_float(2.0), "2.0"}, ValueCase{"float_quarter", v_float(0.25), "0.25"},
        ValueCase{"float_tenth", v_float(0.1), "0.1"}, ValueCase{"float_large", v_float(1e300), "1e300"},
        ValueCase{"float_zero", v_ext(0, 0), "0.0"},
        ValueCase{"float_exp0_mantissa", v_ext(0x8000000000000001u, 0x0000), "0.0"},
        ValueCase{"float_exp0_negative", v_ext(0x8000000000000000u, 0x8000), "0.0"},
        ValueCase{"float_inf", v_ext(0, 0x7FFF), "null"}, ValueCase{"float_minus_inf", v_ext(0, 0xFFFF), "null"},
        ValueCase{"float_nan", v_ext(0xC000000000000000u, 0x7FFF), "null"},
        // The power of two alone is 0 below 2^-1074, so tiny values vanish ...
        ValueCase{"float_power_underflow", v_ext(0x8000000000000000u, 16383 - 1020), "0.0"},
        // ... and infinite above 2^1023, so a zero mantissa gives NaN.
        ValueCase{"float_zero_mantissa_huge_power", v_ext(0, 0x7FFE), "null"},
        ValueCase{"float_unnormalised", v_ext(1, 16446), "1.0"}, ValueCase{"string", v_str("Hello"), R"("Hello")"},
        ValueCase{"string_line_feed", v_str("a\\nb"), R"("a\nb")"},
        ValueCase{"string_windows1252", v_str("\x80\x81\xE9\x9F"), "\"\xE2\x82\xAC\xC2\x81\xC3\xA9\xC5\xB8\""},
        ValueCase{"string_empty", v_str(""), R"("")"},
        ValueCase{"identifier_keeps_backslash", v_ident("a\\nb"), R"("a\\nb")"},
        ValueCase{"bool_false", v_bool(false), "false"}, ValueCase{"bool_true", v_bool(true), "true"},
        ValueCase{"binary", v_binary({0x00, 0x41, 0xE9, 0xFF}), "\"\\u0000A\xC3\xA9\xC3\xBF\""},
        ValueCase{"binary_empty", v_binary({}), R"("")"}, ValueCase{"set_empty", Bytes{11, 0}, "[]"},
        ValueCase{"set", v_set({"fsBold", "a\\n"}), R"(["fsBold","a\\n"])"},
        ValueCase{"long_string", v_long_str("x\\ny\xA9"), "\"x\\ny\xC2\xA9\""}, ValueCase{"nil", v_nil(), "null"},
        ValueCase{"wide_18", v_wide(u"AB"), R"("AB")"},
        ValueCase{"wide_21", Bytes{21, 2, 0, 0, 0, 0x41, 0x00, 0x42, 0x00}, R"("AB")"},
        ValueCase{"wide_pair", v_wide(u"\U0001F600\u00e9"), "\"\xF0\x9F\x98\x80\xC3\xA9\""},
        ValueCase{"wide_line_feed", v_wide(u"a\\nb", 21), R"("a\nb")"}, ValueCase{"wide_empty", v_wide(u""), R"("")"},
        ValueCase{"utf8", v_utf8("\xC3\xA9\xF4\x8F\xBF\xBF"), "\"\xC3\xA9\xF4\x8F\xBF\xBF\""},
        ValueCase{"utf8_nul", v_utf8(std::string_view("a\0b", 3)), R"("a\u0000b")"},
        ValueCase{"list_empty", Bytes{1, 0}, "[]"},
        ValueCase{"list_set_nil", v_list({v_set({"x"}), v_nil()}), R"([["x"],null])"},
        ValueCase{"list_nested", v_list({v_list({v_int8(1)}), v_list({}), v_str("p\\nq")}), R"([[1],[],"p\nq"])"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ErrorCase {
    const char* label;
    // A whole file from its first byte, unlike ValueCase, whose bytes are only the value of one
    // property.
    Bytes bytes;
    // Names the byte or tag that stopped the reader where the kind carries one, so a case also
    // pins down which byte was refused: for the signature TPF1 it is 0x31, the final character.
    DffError error;
};

class DffErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DffErrors, AreReported) {
    const auto& c = GetParam();
    EXPECT_EQ(error_of(c.bytes), c.error);
}

// Stops right where the first property name is expected. Cut values are appended to this and not
// passed to one_property, whose two closing zeros would fill in the missing bytes: an int16 cut
// after 0x01 would be read as 1 instead of ending too soon.
const Bytes kRootStart = header() + short_str("T") + short_str("");

// Several cases are built so that only one cause can explain the error. The 0xF0 root is followed
// by 0xF0 characters, so it would pass as a long class name if the flags were not checked. Wide
// counts are in units: a count of 2 needs 4 bytes and only 3 follow. Counts such as 0xFFFFFFFF
// must end as UnexpectedEnd, not as a huge read. The u"\xD800" and u"A" literals are separate
// because the A would otherwise be taken as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, DffErrors,
    ::testing::Values(
        ErrorCase{"empty", {}, DffError::unexpected_end()}, ErrorCase{"only_ff", {0xFF}, DffError::unexpected_end()},
        ErrorCase{"starts_with_zero", {0x00, 0x0A, 0x00}, DffError::unexpected_byte(0x00)},
        ErrorCase{"wrong_type_low", {0xFF, 0x0B, 0x00}, DffError::unexpected_byte(0x0B)},
        ErrorCase{"wrong_type_high", {0xFF, 0x0A, 0x01, 0x00}, DffError::unexpected_byte(0x01)},
        ErrorCase{"type_cut", {0xFF, 0x0A}, DffError::unexpected_end()},
        ErrorCase{"name_unterminated", {0xFF, 0x0A, 0x00, 'M', 'A'}, DffError::unexpected_end()},
        ErrorCase{"flags_30_00", Bytes{0xFF, 0x0A, 0x00, 'M', 0x00, 0x30, 0x00}, DffError::unexpected_byte(0x00)},
        ErrorCase{"flags_first_byte", Bytes{0xFF, 0x0A, 0x00, 0x00, 0x31, 0x10}, DffError::unexpected_byte(0x31)},
        ErrorCase{"size_short", Bytes{0xFF, 0x0A, 0x00, 0x00, 0x30, 0x10, 1, 2, 3}, DffError::unexpected_end()},
        ErrorCase{"signature_tpf1", Bytes{0xFF, 0x0A, 0x00, 0x00, 0x30, 0x10, 0, 0, 0, 0} + raw("TPF1"),
                  DffError::unexpected_byte(0x31)},
        ErrorCase{"signature_first_differs", Bytes{0xFF, 0x0A, 0x00, 0x00, 0x30, 0x10, 0, 0, 0, 0} + raw("XPF1"),
                  DffError::unexpected_byte('X')},
        ErrorCase{"ends_after_signature", header(), DffError::unexpected_end()},
        ErrorCase{"root_flags_f1", header() + Bytes{0xF1, 0x00}, DffError::unsupported_object_flags()},
        ErrorCase{"root_flags_f0", header() + Bytes{0xF0} + Bytes(0xF0, 'x'), DffError::unsupported_object_flags()},
        ErrorCase{"child_flags_f1", kRootStart + Bytes{0, 0xF1, 0, 0, 0, 0, 0}, DffError::unsupported_object_flags()},
        ErrorCase{"class_name_cut", header() + Bytes{5, 'T'}, DffError::unexpected_end()},
        ErrorCase{"properties_unterminated", kRootStart, DffError::unexpected_end()},
        ErrorCase{"children_unterminated", kRootStart + Bytes{0}, DffError::unexpected_end()},
        ErrorCase{"child_unterminated", kRootStart + Bytes{0} + short_str("C") + Bytes{0, 0},
                  DffError::unexpected_end()},
        ErrorCase{"property_value_missing", kRootStart + short_str("P"), DffError::unexpected_end()},
        ErrorCase{"property_value_tag_0", one_property({0x00}), DffError::unexpected_byte(0)},
        ErrorCase{"tag_14", one_property({14}), DffError::unsupported_value_type(14)},
        ErrorCase{"tag_15", one_property({15}), DffError::unsupported_value_type(15)},
        ErrorCase{"tag_16", one_property({16}), DffError::unsupported_value_type(16)},
        ErrorCase{"tag_17", one_property({17}), DffError::unsupported_value_type(17)},
        ErrorCase{"tag_22", one_property({22}), DffError::unsupported_value_type(22)},
        ErrorCase{"tag_23", one_property({23}), DffError::unsupported_value_type(23)},
        ErrorCase{"tag_200", one_property({200}), DffError::unsupported_value_type(200)},
        ErrorCase{"tag_255_in_list", one_property({1, 2, 7, 255}), DffError::unsupported_value_type(255)},
        ErrorCase{"int16_cut", kRootStart + short_str("P") + Bytes{3, 0x01}, DffError::unexpected_end()},
        ErrorCase{"int64_cut", kRootStart + short_str("P") + Bytes{19, 1, 2, 3, 4, 5, 6, 7},
                  DffError::unexpected_end()},
        ErrorCase{"extended_cut", kRootStart + short_str("P") + Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF},
                  DffError::unexpected_end()},
        ErrorCase{"wide_lone_high", one_property({18, 1, 0, 0, 0, 0x00, 0xD8}), DffError::decoding()},
        ErrorCase{"wide_lone_low", one_property({21, 1, 0, 0, 0, 0x00, 0xDC}), DffError::decoding()},
        ErrorCase{"wide_high_then_char",
                  one_property(v_wide(u"\xD800"
                                      u"A")),
                  DffError::decoding()},
        ErrorCase{"wide_swapped_pair", one_property(v_wide(u"\xDC00\xD800")), DffError::decoding()},
        ErrorCase{"utf8_truncated_sequence", one_property({20, 1, 0, 0, 0, 0xC3}), DffError::decoding()},
        ErrorCase{"utf8_overlong", one_property(v_utf8("\xC0\x80")), DffError::decoding()},
        ErrorCase{"utf8_overlong_3", one_property(v_utf8("\xE0\x80\xAF")), DffError::decoding()},
        ErrorCase{"utf8_surrogate", one_property(v_utf8("\xED\xA0\x80")), DffError::decoding()},
        ErrorCase{"utf8_above_max", one_property(v_utf8("\xF4\x90\x80\x80")), DffError::decoding()},
        ErrorCase{"utf8_lone_continuation", one_property(v_utf8("a\x80")), DffError::decoding()},
        ErrorCase{"utf8_ff", one_property(v_utf8("\xFF")), DffError::decoding()},
        ErrorCase{"long_string_count_beyond", kRootStart + short_str("P") + Bytes{12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
                  DffError::unexpected_end()},
        ErrorCase{"binary_count_beyond", kRootStart + short_str("P") + Bytes{10, 5, 0, 0, 0, 1, 2, 3, 4},
                  DffError::unexpected_end()},
        ErrorCase{"wide_count_beyond", kRootStart + short_str("P") + Bytes{18, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00},
                  DffError::unexpected_end()},
        ErrorCase{"wide_odd_byte_count", kRootStart + short_str("P") + Bytes{18, 2, 0, 0, 0, 0x41, 0x00, 0x42},
                  DffError::unexpected_end()},
        ErrorCase{"utf8_count_beyond", kRootStart + short_str("P") + Bytes{20, 0, 0, 0, 0x80},
                  DffError::unexpected_end()},
        ErrorCase{"count_cut", kRootStart + short_str("P") + Bytes{12, 1, 0}, DffError::unexpected_end()},
        ErrorCase{"list_unterminated", kRootStart + short_str("P") + Bytes{1, 8, 9}, DffError::unexpected_end()},
        ErrorCase{"set_unterminated", kRootStart + short_str("P") + Bytes{11} + short_str("a"),
                  DffError::unexpected_end()},
        ErrorCase{"set_member_cut", kRootStart + short_str("P") + Bytes{11, 4, 'a'}, DffError::unexpected_end()},
        ErrorCase{"duplicate_property", one_property(v_int8(1) + short_str("P") + v_int8(2)),
                  DffError::duplicate_property()},
        ErrorCase{"duplicate_in_child",
                  file(Obj{"T", "", {}, {Obj{"C", "", {{"A", v_nil()}, {"B", v_nil()}, {"A", v_nil()}}, {}}}}),
                  DffError::duplicate_property()},
        // The value is read before the name is checked, so its own failure comes first.
        ErrorCase{"duplicate_with_bad_value", one_property(v_int8(1) + short_str("P") + Bytes{14}),
                  DffError::unsupported_value_type(14)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DffReader, SameNameInDifferentObjectsIsAccepted) {
    // Names have to be unique within one object only. The child repeats its parent's property
    // name, which would fail if the set of names seen were shared across the tree.
    Obj root{"T", "", {{"Caption", v_str("root")}}, {Obj{"C", "", {{"Caption", v_str("child")}}, {}}}};
    EXPECT_EQ(convert(file(root)),
              R"({"Caption":"root","Children":[{"Caption":"child","Children":[],"Type":"C"}],"Type":"T"})");
}

TEST(DffReader, ManyPropertiesStayUniqueAndOrdered) {
    // Enough properties to go past the small-map search.
    Obj root{"T", "", {}, {}};
    // The value equals the index, so the loop below can check that each name kept its own value as
    // well as its position. The count has to stay at or below 128 for the int8 cast to hold every
    // index.
    for (int i = 0; i < 40; ++i) root.props.emplace_back("P" + std::to_string(i), v_int8(static_cast<std::int8_t>(i)));
    auto node = dff_convert::dff_to_json(file(root));
    ASSERT_TRUE(node.ok());
    ASSERT_EQ(node->properties.size(), 40u);
    int i = 0;
    for (const auto& [name, value] : node->properties) {
        EXPECT_EQ(name, "P" + std::to_string(i));
        EXPECT_EQ(value, dff_convert::DffValue::integer(i));
        ++i;
    }
    EXPECT_EQ(*node->properties.find("P39"), dff_convert::DffValue::integer(39));
    EXPECT_EQ(node->properties.find("P40"), nullptr);

    // The repeat is appended after 40 distinct names, with P17 far from both ends, so it is found
    // only if the lookup still covers earlier entries once the map has grown. Its value differs in
    // type, which shows that the name alone decides.
    root.props.emplace_back("P17", v_nil());
    EXPECT_EQ(error_of(file(root)), DffError::duplicate_property());
}

// Holds because the last byte of both files is the zero that ends the root's children, so even the
// longest prefix is incomplete. The exact kind matters too: a cut inside a UTF-8 or UTF-16 value
// must give UnexpectedEnd and not Decoding, which requires the length to be checked before the
// text is decoded.
TEST(DffReader, EveryPrefixOfAValidFileEndsUnexpectedly) {
    for (const Bytes& whole : {kWorkedExample, every_tag_file()}) {
        ASSERT_TRUE(dff_convert::dff_to_json(whole).ok());
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            auto r = dff_convert::dff_to_json(prefix);
            ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes";
            EXPECT_EQ(r.error(), DffError::unexpected_end()) << "prefix of " << n << " bytes";
        }
    }
}

TEST(DffReader, EveryTagFileGivesItsJson) {
    // Keys compare byte by byte, so I16, I32 and I64 come before I8, L comes before Long, and Name
    // falls between Long and Nil. The S property shows the line feed rule, its backslash and n
    // having become one character.
    EXPECT_EQ(convert(every_tag_file()),
              "{\"B0\":false,\"B1\":true,\"Bin\":\"\\u0000A\xC3\xA9\xC3\xBF\","
              "\"Children\":[{\"Children\":[{\"Children\":[],\"Type\":\"Label\"}],\"Height\":10,\"Name\":\"P\","
              "\"Type\":\"Panel\"},{\"Children\":[],\"Name\":\"E\",\"Type\":\"Edit\"}],"
              "\"F\":0.25,\"I16\":-300,\"I32\":70000,\"I64\":-5000000000,\"I8\":-5,\"Id\":\"ColorRed\","
              "\"L\":[1,[],[\"z\"]],\"Long\":\"long text\",\"Name\":\"Form\",\"Nil\":null,\"S\":\"x\\ny\","
              "\"Set\":[\"a\",\"b\"],\"Type\":\"TestForm\",\"U8\":\"\xC3\xA9\","
              "\"W18\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"W21\":\"AB\"}");
}

// --- Depth limit -------------------------------------------------------------------------

// A root whose property "P" holds `lists` lists nested in each other.
Bytes nested_lists(std::size_t lists) {
    // Each 0x01 is a list tag that opens a list as the first element of the one before, and each
    // 0x00 closes one: two lists give 01 01 00 00. The innermost list is empty. The root object
    // takes a level of its own, so the total depth is lists + 1.
    Bytes value(lists, 0x01);
    value.insert(value.end(), lists, 0x00);
    return one_property(value);
}

// `objects` objects nested in each other (the root included); the innermost one holds `lists`
// nested lists.
Bytes nested_objects(std::size_t objects, std::size_t lists) {
    Bytes out = header();
    for (std::size_t i = 0; i < objects; ++i) {
        out += short_str("C") + short_str("");
        // Without lists the property must be left out altogether. A name with no value after it
        // would make the reader take the zero that ends the properties as a value tag and report
        // an unexpected byte.
        if (i + 1 == objects && lists > 0) {
            out += short_str("P");
            out.insert(out.end(), lists, 0x01);
            out.insert(out.end(), lists, 0x00);
        }
        out.push_back(0);  // end of properties; the next object is a child
    }
    // These can only be written after the loop, since each object's child list stays open while
    // the objects inside it are written. The first zero closes the innermost object and the last
    // one the root.
    out.insert(out.end(), objects, 0x00);  // end of each object's children
    return out;
}

TEST(DffDepth, LimitCoversObjectsAndListsTogether) {
    const std::size_t max = dff_convert::kDffMaxDepth;
    // Pins the number itself, since the text of the TooDeep error names 256 and the test below
    // reaches the limit with a fixed 128 + 128.
    ASSERT_EQ(max, 256u);
    // The root object uses one level, so 255 lists make exactly 256 and 256 lists make 257. In the
    // mixed pair further down, 100 objects with 156 lists reach 256 and one more list goes over,
    // which shows that objects and lists draw on a single count.
    EXPECT_TRUE(dff_convert::dff_to_json(nested_lists(max - 1)).ok());
    EXPECT_EQ(error_of(nested_lists(max)), DffError::too_deep());
    EXPECT_TRUE(dff_convert::dff_to_json(nested_objects(max, 0)).ok());
    EXPECT_EQ(error_of(nested_objects(max + 1, 0)), DffError::too_deep());
    EXPECT_TRUE(dff_convert::dff_to_json(nested_objects(100, max - 100)).ok());
    EXPECT_EQ(error_of(nested_objects(100, max - 99)), DffError::too_deep());
}

TEST(DffDepth, DeepestAcceptedTreeConvertsAndWrites) {
    // 128 objects and 128 lists add up to the limit exactly, so this is as deep as an accepted
    // tree gets. The JSON conversion, the text writer and the parser all have to cope with that
    // depth.
    auto node = dff_convert::dff_to_json(nested_objects(128, 128));
    ASSERT_TRUE(node.ok());
    auto json = dff_convert::dff_node_to_json(*node);
    ASSERT_TRUE(json.ok());
    const std::string text = text::json_text(*json);
    // The innermost list is empty, so the opening brackets run straight into the closing ones.
    // Searching for the key along with the brackets keeps the Children arrays from matching.
    EXPECT_NE(text.find(R"("P":)" + std::string(128, '[') + std::string(128, ']')), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text), *json);
}

TEST(DffDepth, CraftedDeepFilesFailWithoutExhaustingTheStack) {
    // The limit has to be tested on the way down, before the next level is entered. Checking it
    // once the nesting had been read would already have used 100000 levels.
    EXPECT_EQ(error_of(nested_lists(100000)), DffError::too_deep());
    // Unterminated nesting is refused as too deep before its end is reached.
    EXPECT_EQ(error_of(kRootStart + short_str("P") + Bytes(100000, 0x01)), DffError::too_deep());
    // Objects reach their depth through child lists and not through values, so this exercises the
    // other way of nesting.
    EXPECT_EQ(error_of(nested_objects(100000, 0)), DffError::too_deep());
}

// --- The readers one by one --------------------------------------------------------------

TEST(DffReaders, AdvancePastWhatTheyRead) {
    // The calls below must follow this order, as each reader takes its bytes from the front of
    // `in`: 3 for the length-prefixed string, 2, 4, and 1 for the tag 9, which means true and has
    // no payload. Little-endian order turns 34 12 into 0x1234.
    const Bytes bytes = short_str("ab") + Bytes{0x34, 0x12} + Bytes{0xFF, 0xFF, 0xFF, 0xFF} + Bytes{9};
    dff_convert::DffBytes in(bytes);
    EXPECT_EQ(*dff_convert::read_short_string(in), "ab");
    EXPECT_EQ(*dff_convert::read_i16(in), 0x1234);
    EXPECT_EQ(*dff_convert::read_i32(in), -1);
    EXPECT_EQ(*dff_convert::read_tagged_value(in), dff_convert::DffValue::boolean(true));
    EXPECT_TRUE(in.empty());
    // With nothing left, a further read has to report the end of the data.
    EXPECT_EQ(dff_convert::read_u32(in).error(), DffError::unexpected_end());
}

TEST(DffReaders, FixedWidthReadersNeedTheirWholeWidth) {
    // One byte short of the 4-byte reader, yet enough for a single 2-byte read. `in` is set back
    // to it before each new check, so no check depends on where a failed read leaves the position.
    const Bytes three{1, 2, 3};
    dff_convert::DffBytes in(three);
    EXPECT_EQ(dff_convert::read_u32(in).error(), DffError::unexpected_end());
    in = three;
    EXPECT_EQ(dff_convert::read_i64(in).error(), DffError::unexpected_end());
    in = three;
    EXPECT_EQ(*dff_convert::read_i16(in), 0x0201);
    // The read before took 01 02, which leaves a single byte, one too few for a second int16.
    EXPECT_EQ(dff_convert::read_i16(in).error(), DffError::unexpected_end());
    in = three;
    EXPECT_EQ(dff_convert::read_extended(in).error(), DffError::unexpected_end());
}

TEST(DffReaders, ExtendedFloatRoundTripsDoubles) {
    // Exact equality is right here because the 64-bit mantissa holds the 53 bits of a double
    // without rounding. 1e-300 is small but still above the range that vanishes: with a normalised
    // mantissa its power is 2^(-997 - 63) = 2^-1060, which a double can represent.
    for (double x : {1.0, -2.5, 0.1, 1e-300, 123456.789, -1.7976931348623157e308, 6.02214076e23}) {
        const Bytes b = v_float(x);
        dff_convert::DffBytes in(b);
        in = in.subspan(1);  // past the tag
        // read_extended expects only the ten payload bytes. If the tag were left in front, every
        // byte would be taken one place too early.
        auto v = dff_convert::read_extended(in);
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(*v, x);
    }
}

TEST(DffErrorText, NamesEveryKind) {
    // These messages are compared word for word, so rewording one means changing it here as well.
    // The value type is given in decimal and the unexpected byte in hex.
    EXPECT_EQ(dff_convert::to_string(DffError::unexpected_end()), "unexpected end of the DFF data");
    EXPECT_EQ(dff_convert::to_string(DffError::unsupported_value_type(22)), "unsupported DFF value type 22");
    EXPECT_EQ(dff_convert::to_string(DffError::decoding()), "DFF string value is not valid UTF-16 or UTF-8");
    EXPECT_EQ(dff_convert::to_string(DffError::unexpected_byte(0x31)), "unexpected byte 0x31 in DFF data");
    EXPECT_EQ(dff_convert::to_string(DffError::unsupported_object_flags()), "unsupported DFF object flags");
    EXPECT_EQ(dff_convert::to_string(DffError::duplicate_property()), "duplicate property in a DFF object");
    EXPECT_EQ(dff_convert::to_string(DffError::too_deep()), "DFF objects and lists nested more than 256 levels deep");
    std::ostringstream os;
    os << DffError::unexpected_byte(0x31) << ' ' << DffError::too_deep();
    // The stream form differs from to_string: it prints the kind's name with the byte in decimal,
    // 0x31 being 49, and a kind that carries no value has no parentheses. The failure text
    // returned by convert uses this form.
    EXPECT_EQ(os.str(), "UnexpectedByte(49) TooDeep");
}

}  // namespace
