/*
 * Pins down the text and number helpers with tables of inputs and exact results. The cases gather
 * at the edges where behaviour switches: the limits of integer parsing, the ends of Unicode
 * ranges, malformed UTF-8, and the change from plain to exponent form. Several expectations fix
 * which of two possible answers wins, so reordering checks in the helpers can break them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/number_format.hpp"
#include "platform/text.hpp"

using namespace platform;

// Order matters: with max 255, "999a" overflows at its third digit before the letter is seen,
// while "a999" fails at once as an invalid digit.
TEST(IntegerConversion, ReportsTheFirstFailureFromTheLeft) {
    struct Case {
        const char* text;
        std::uint64_t max;
        std::int64_t value;  // -1: Empty, -2: InvalidDigit, -3: PosOverflow
    };
    const Case cases[] = {
        {"", 255, -1},        {"+", 255, -2},          {"-", 255, -2},      {"-1", 255, -2},
        {"+7", 255, 7},       {"007", 255, 7},         {"255", 255, 255},   {"256", 255, -3},
        {"1a", 255, -2},      {"999a", 255, -3},       {"a999", 255, -2},   {" 1", 255, -2},
        {"1 ", 255, -2},      {"++1", 255, -2},        {"0x10", 65535, -2}, {"65535", 65535, 65535},
        {"65536", 65535, -3}, {"00000000000000000000001", 255, 1},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), -4},
        {"18446744073709551616", std::numeric_limits<std::uint64_t>::max(), -3},
    };
    for (const auto& c : cases) {
        auto r = parse_decimal(c.text, c.max);
        SCOPED_TRACE(c.text);
        // -4 marks the largest 64-bit value, which the signed `value` field cannot hold.
        if (c.value == -4) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, std::numeric_limits<std::uint64_t>::max());
        } else if (c.value >= 0) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, static_cast<std::uint64_t>(c.value));
        } else {
            ASSERT_FALSE(r.ok());
            // Maps -1, -2 and -3 to 0, 1 and 2, so it relies on the enumerators having the values
            // 0, 1 and 2 in the order Empty, InvalidDigit, PosOverflow.
            EXPECT_EQ(static_cast<int>(r.error()), static_cast<int>(-c.value - 1));
        }
    }
    EXPECT_EQ(int_error_text(IntError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(int_error_text(IntError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(int_error_text(IntError::PosOverflow), "number too large to fit in target type");
    // An Arabic-Indic digit is a decimal digit, but not an ASCII one.
    EXPECT_EQ(parse_unsigned<std::uint16_t>("\xD9\xA1").error(), IntError::InvalidDigit);
}

TEST(UnicodeClasses, DecimalDigitsAndWhiteSpace) {
    for (char32_t c : {U'0', U'9', U'\u0660', U'\u0669', U'\u09E6', U'\uFF10', U'\U0001D7CE', U'\U0001FBF9'})
        EXPECT_TRUE(is_unicode_decimal_digit(c)) << static_cast<unsigned>(c);
    // '/' and ':' sit on either side of the ASCII digits. U+00B2 (superscript two) and U+2160
    // (Roman numeral one) have numeric values but are not decimal digits.
    for (char32_t c : {U'a', U'/', U':', U'\u00B2', U'\u2160', U'\u0670', U'\uFF1A', U'\U0001FBFA'})
        EXPECT_FALSE(is_unicode_decimal_digit(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                       U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
    // U+FEFF, U+200B and U+180E are invisible, yet Unicode does not count them as white space.
    for (char32_t c : {U'\uFEFF', U'\u200B', U'\u180E', U'a', U'\0'})
        EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, DecodesLossily) {
    EXPECT_EQ(utf8_to_code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00E9\u20AC\U0001F600");
    // The literal is split because 'a' is a hex digit and would otherwise join the \xFF escape.
    EXPECT_EQ(utf8_to_code_points("\xFF" "a"), U"\uFFFDa");
    // E2 82 is a valid start, so both bytes collapse into one replacement.
    EXPECT_EQ(utf8_to_code_points("\xE2\x82"), U"\uFFFD");         // cut sequence
    // After ED a second byte of A0 is refused, so ED fails alone; A0 and 80 then fail as leads,
    // giving three replacements.
    EXPECT_EQ(utf8_to_code_points("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(utf8_to_code_points("\xC0\xAF"), U"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(code_points_to_utf8(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    // The bad byte becomes EF BF BD, and the U+FFFD already present comes through unchanged.
    EXPECT_EQ(utf8_lossy("ok\xFFok\xEF\xBF\xBD"), "ok\xEF\xBF\xBDok\xEF\xBF\xBD");
}

TEST(NumberFormat, ShortestRoundTrip) {
    // Pairs straddle both switches of layout: 0.00001 stays plain while 2.5e-6 takes an exponent,
    // and 1e15 stays plain while 1e16 does not.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.25, "0.25"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {0.00001, "0.00001"},
        {0.000025, "0.000025"},
        {2.5e-6, "2.5e-6"},
        {1e-7, "1e-7"},
        {1234.5, "1234.5"},
        {-17.0, "-17.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {5e-324, "5e-324"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(format_double(v), text);
    EXPECT_EQ(format_double(std::nan("")), "NaN");
    EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
}
