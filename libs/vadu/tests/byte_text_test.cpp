/*
 * Checks the conversions between raw bytes, 16-bit words and text: hex, decimal numbers, and
 * single-byte characters to and from UTF-8. Two conventions run through the text tests: a NUL ends
 * a text, and a word holds two characters with the first in its high byte. Lossy conversions
 * report what was lost through flags next to the result, while the hex and number parsers refuse
 * bad input outright.
 */
#include <gtest/gtest.h>

#include <string>

#include "byte_helpers.hpp"
#include "vadu/bus_protocol.hpp"
#include "vadu/byte_text.hpp"

namespace vadu {
namespace {

using vadu_tests::str;
// Suits literals without a NUL, since a string_view made from a literal stops at the first one.
// Inputs with a zero byte are therefore spelled out as Bytes{...}.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Small values keep their leading zero, so two digits stand for a byte and the text can be split
// again: 0x0F is "0F".
TEST(Hex, WritesCapitalDigits) {
    EXPECT_EQ(str(bytes_to_hex(Bytes{0x00, 0x0F, 0xFF})), "000FFF");
    EXPECT_EQ(str(bytes_to_hex(Bytes{0xAB, 0x05})), "AB05");
    EXPECT_EQ(str(bytes_to_hex(Bytes{})), "");
    EXPECT_EQ(hex_digit(0), '0');
    EXPECT_EQ(hex_digit(10), 'A');
    EXPECT_EQ(hex_digit(15), 'F');
}

// Takes exactly four digits of either case. A sign or leading blank is refused even when the
// length is right, which general number parsers such as std::stoul would let through.
TEST(Hex, Hex4ToU16) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> value;
    };
    const Case cases[] = {
        {"01aB", 0x01AB},       {"FFFF", 0xFFFF},       {"0000", 0},
        {"12G4", std::nullopt}, {"123", std::nullopt},  {"12345", std::nullopt},
        {"+123", std::nullopt}, {" 123", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hex4_to_u16(text_bytes(c.text)), c.value) << c.text;
}

// Digits are paired from the left, and an odd one at the end becomes a byte of its own: "ABC"
// gives 0xAB 0x0C, not 0x0A 0xBC. Empty text is a valid empty result, distinct from the nullopt
// for a bad digit.
TEST(Hex, HexToBytes) {
    struct Case {
        const char* text;
        std::optional<Bytes> value;
    };
    const Case cases[] = {
        {"", Bytes{}},         {"ABC", Bytes{0xAB, 0x0C}},
        {"A", Bytes{0x0A}},    {"c00505bc39", Bytes{0xC0, 0x05, 0x05, 0xBC, 0x39}},
        {"0Z", std::nullopt},  {"Z0", std::nullopt},
        {"AB+", std::nullopt}, {"+A", std::nullopt},
        {"0 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_to_bytes(c.text), c.value) << c.text;
}

// The smallest value matters because its positive counterpart, 2147483648, does not fit in 32
// bits, so simply negating it first would overflow.
TEST(Decimal, I32ToDecimal) {
    EXPECT_EQ(str(i32_to_decimal(-2147483648)), "-2147483648");
    EXPECT_EQ(str(i32_to_decimal(0)), "0");
    EXPECT_EQ(str(i32_to_decimal(4800)), "4800");
    EXPECT_EQ(str(i32_to_decimal(2147483647)), "2147483647");
}

// One leading plus and leading zeros are allowed. A minus counts as a bad digit, not as a number
// below the range, and a lone "+" is a bad digit too, whereas "" has an error of its own.
TEST(Decimal, ParseDecimal) {
    using text::IntError;
    struct Case {
        const char* text;
        std::optional<std::uint8_t> u8;
        IntError error = IntError::InvalidDigit;
    };
    const Case cases[] = {
        {"255", 255},
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"256", std::nullopt, IntError::PosOverflow},
        {"", std::nullopt, IntError::Empty},
        {"1a", std::nullopt, IntError::InvalidDigit},
        {"-1", std::nullopt, IntError::InvalidDigit},
        {"+", std::nullopt, IntError::InvalidDigit},
        {"++1", std::nullopt, IntError::InvalidDigit},
        {" 1", std::nullopt, IntError::InvalidDigit},
    };
    for (const auto& c : cases) {
        const auto r = parse_decimal_u8(text_bytes(c.text));
        if (c.u8) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, *c.u8);
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    // The limit follows the width of the result: 65535 is the last value that fits 16 bits, and
    // 65536 overflows.
    EXPECT_EQ(*parse_decimal_u16(text_bytes("65535")), 65535);
    EXPECT_EQ(parse_decimal_u16(text_bytes("65536")).error(), IntError::PosOverflow);
}

// Reading stops at the first NUL, so the 'B' after it is dropped. Bytes from 0x80 up are read as
// in Windows-1252, where 0x80 is the euro sign, and come out as UTF-8.
TEST(Text, BytesToText) {
    EXPECT_EQ(bytes_to_text(bytes("DMA V3.86")), "DMA V3.86");
    EXPECT_EQ(bytes_to_text(Bytes{'A', 0, 'B'}), "A");
    EXPECT_EQ(bytes_to_text(Bytes{0x80, 0xC4}), "\u20AC\u00C4");
    EXPECT_EQ(bytes_to_text(Bytes{}), "");
}

// The words 0x4142 0x4300 0x4445 hold A, B, C, NUL, D, E, and the text ends at the NUL as "ABC".
// In 0x0041 the high byte is read first and is already zero, so the text is empty.
TEST(Text, ParamsToString) {
    EXPECT_EQ(params_to_string(Words{0x4142, 0x4300, 0x4445}), "ABC");
    EXPECT_EQ(params_to_string(Words{0x0041}), "");
    EXPECT_EQ(params_to_string(Words{}), "");
    EXPECT_EQ(params_to_string(Words{0x4142}), "AB");
    EXPECT_EQ(params_to_string(Words{0x80E4}), "\u20AC\u00E4");
}

// A character without a single-byte form, like the Greek letter here, becomes '?', as does a byte
// that is not UTF-8. The flag is needed because a real '?' in the text gives the same byte without
// any loss.
TEST(Text, EncodeText) {
    struct Case {
        std::string text;
        Bytes bytes;
        bool replaced;
    };
    const Case cases[] = {
        {"ABC", {'A', 'B', 'C'}, false},
        {"\u20AC", {0x80}, false},
        {"\u0081", {0x81}, false},
        {"a\u03A9b", {'a', '?', 'b'}, true},
        {"?", {'?'}, false},
        {std::string("A\0B", 3), {'A', 0, 'B'}, true},  // a NUL ends the text when read back
        {"\xff", {'?'}, true},                          // not UTF-8
        {"", {}, false},
    };
    for (const auto& c : cases) {
        const auto e = encode_text(c.text);
        EXPECT_EQ(e.bytes, c.bytes) << c.text;
        EXPECT_EQ(e.char_was_replaced, c.replaced) << c.text;
    }
}

// n words hold 2n - 1 characters, as the last byte is kept for a closing NUL. With n = 2, "ABC"
// just fits as 0x4142 0x4300, while "ABCD" loses its D and is marked as truncated. Shorter texts
// are filled up with zeros to n words.
TEST(Text, StringToParams) {
    struct Case {
        std::string text;
        std::size_t n;
        Words words;
        bool replaced;
        bool truncated;
    };
    const Case cases[] = {
        {"ABC", 2, {0x4142, 0x4300}, false, false}, {"ABC", 1, {0x4100}, false, true},
        {"ABCD", 2, {0x4142, 0x4300}, false, true}, {"AB", 2, {0x4142, 0x0000}, false, false},
        {"\u03A9", 1, {0x3F00}, true, false},       {"", 3, {0, 0, 0}, false, false},
        {"\u20AC", 1, {0x8000}, false, false},
    };
    for (const auto& c : cases) {
        const auto p = string_to_params(c.text, c.n);
        EXPECT_EQ(p.words, c.words) << c.text << " n=" << c.n;
        EXPECT_EQ(p.char_was_replaced, c.replaced) << c.text;
        EXPECT_EQ(p.was_truncated, c.truncated) << c.text << " n=" << c.n;
    }
    // No words means no room even for the NUL, so 2n - 1 does not apply and the result is simply
    // empty.
    EXPECT_TRUE(string_to_params("A", 0).words.empty());
}

// The first byte of a pair is the high one: 0x41 0x42 makes 0x4142.
TEST(Text, BytesToWords) {
    EXPECT_EQ(bytes_to_words(Bytes{0x41, 0x42, 0x00, 0x43}), (Words{0x4142, 0x0043}));
    EXPECT_EQ(bytes_to_words(Bytes{}), Words{});
}

// A NUL separates texts instead of closing them, so k of them give k + 1 texts. A list that ends
// in a NUL therefore has an empty last entry, and empty input gives one empty text, not none.
TEST(Text, SplitNulTexts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_nul_texts(Bytes{'A', 0, 'B', 0}), (V{"A", "B", ""}));
    EXPECT_EQ(split_nul_texts(bytes("AB")), (V{"AB"}));
    EXPECT_EQ(split_nul_texts(Bytes{}), (V{""}));
    EXPECT_EQ(split_nul_texts(Bytes{0, 0}), (V{"", "", ""}));
    EXPECT_EQ(split_nul_texts(Bytes{0x80, 0, 0xE4}), (V{"\u20AC", "\u00E4"}));
}

}  // namespace
}  // namespace vadu
