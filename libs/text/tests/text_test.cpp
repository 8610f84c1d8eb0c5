/*
 * Checks the integer parser, the character classes, the UTF-8 and Windows-1252 conversions, the
 * ASCII comparison and the formatting of doubles. Most tests walk a table of inputs chosen on both
 * sides of a limit, so a shifted bound shows up as one failing row. The UTF-8 tests look at the
 * same kinds of ill-formed input twice, once through the lossy decoders and once through the
 * validity checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "text/number_format.hpp"
#include "text/text.hpp"

using namespace text;

TEST(IntegerConversion, ReportsTheFirstFailureFromTheLeft) {
    struct Case {
        const char* text;
        std::uint64_t max;
        std::int64_t value;  // -1: Empty, -2: InvalidDigit, -3: PosOverflow
    };
    // "999a" and "a999" differ only in which failure comes first from the left. The long run of
    // zeros shows that the value, not the number of digits, decides on overflow.
    const Case cases[] = {
        {"", 255, -1},
        {"+", 255, -2},
        {"-", 255, -2},
        {"-1", 255, -2},
        {"+7", 255, 7},
        {"007", 255, 7},
        {"255", 255, 255},
        {"256", 255, -3},
        {"1a", 255, -2},
        {"999a", 255, -3},
        {"a999", 255, -2},
        {" 1", 255, -2},
        {"1 ", 255, -2},
        {"++1", 255, -2},
        {"0x10", 65535, -2},
        {"65535", 65535, 65535},
        {"65536", 65535, -3},
        {"00000000000000000000001", 255, 1},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), -4},
        {"18446744073709551616", std::numeric_limits<std::uint64_t>::max(), -3},
    };
    for (const auto& c : cases) {
        auto r = parse_decimal(c.text, c.max);
        SCOPED_TRACE(c.text);
        // -4 stands for the largest 64-bit unsigned number, which the signed value field cannot
        // hold.
        if (c.value == -4) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, std::numeric_limits<std::uint64_t>::max());
        } else if (c.value >= 0) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, static_cast<std::uint64_t>(c.value));
        } else {
            ASSERT_FALSE(r.ok());
            // Turns -1, -2 and -3 into 0, 1 and 2, so the enumerators must keep the order Empty,
            // InvalidDigit, PosOverflow, counted from zero.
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
    // Several of these are the first or last digit of their block, such as U+0660 and U+0669.
    for (char32_t c : {U'0', U'9', U'\u0660', U'\u0669', U'\u09E6', U'\uFF10', U'\U0001D7CE', U'\U0001FBF9'})
        EXPECT_TRUE(is_unicode_decimal_digit(c)) << static_cast<unsigned>(c);
    // U+0670, U+FF1A and U+1FBFA come right after a block of digits, as the colon does in ASCII.
    // U+00B2 and U+2160 have a numeric meaning but are not decimal digits.
    for (char32_t c : {U'a', U'/', U':', U'\u00B2', U'\u2160', U'\u0670', U'\uFF1A', U'\U0001FBFA'})
        EXPECT_FALSE(is_unicode_decimal_digit(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                       U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
    // U+FEFF, U+200B and U+180E are invisible, yet Unicode does not class them as White_Space.
    for (char32_t c : {U'\uFEFF', U'\u200B', U'\u180E', U'a', U'\0'})
        EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, DecodesLossily) {
    EXPECT_EQ(utf8_to_code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00E9\u20AC\U0001F600");
    // The literal is split because the a would otherwise be taken as a further hex digit of the
    // escape.
    EXPECT_EQ(utf8_to_code_points("\xFF"
                                  "a"),
              U"\uFFFDa");
    EXPECT_EQ(utf8_to_code_points("\xE2\x82"), U"\uFFFD");                  // cut sequence
    EXPECT_EQ(utf8_to_code_points("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(utf8_to_code_points("\xC0\xAF"), U"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(code_points_to_utf8(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    // A U+FFFD already in the input is well formed and is copied, so it looks the same as a
    // repaired byte.
    EXPECT_EQ(utf8_lossy("ok\xFFok\xEF\xBF\xBD"), "ok\xEF\xBF\xBDok\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xE2\x82"
                         "a\xF0\x9F\x98"),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD");  // one U+FFFD per cut sequence
}

TEST(Utf8, WellFormedOnly) {
    struct Case {
        const char* bytes;
        std::size_t first_invalid;  // npos: valid
    };
    constexpr auto ok = std::string_view::npos;
    // The valid rows sit at the limits of the second byte: E0 A0 80 is U+0800, ED 9F BF and EE 80
    // 80 are the neighbours of the surrogates, and F4 8F BF BF is U+10FFFF. The ill-formed rows
    // step just past them, as E0 9F BF does. Where valid text comes first, the expected offset is
    // the start of the bad sequence, not the byte that broke it.
    const Case cases[] = {
        {"", ok},
        {"plain", ok},
        {"\xC2\x80\xDF\xBF", ok},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", ok},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ok},
        {"\xEF\xBF\xBD", ok},         // U+FFFD itself
        {"\xC1\xBF", 0},              // overlong
        {"ab\xE0\x9F\xBF", 2},        // overlong
        {"\xF0\x8F\xBF\xBF", 0},      // overlong
        {"\xC3\xA9\xED\xA0\x80", 2},  // surrogate
        {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"x\xE2\x82", 1},  // cut off
        {"\x80", 0},
        {"\xC3\x28", 0},
    };
    for (const auto& c : cases) {
        const std::string_view s(c.bytes);
        EXPECT_EQ(first_invalid_utf8(s), c.first_invalid) << s;
        EXPECT_EQ(is_valid_utf8(s), c.first_invalid == ok) << s;
    }
    EXPECT_EQ(utf8_sequence_length(""), 0u);
    // Only the first sequence counts, so the bad byte after the a does not matter.
    EXPECT_EQ(utf8_sequence_length("a\xFF"), 1u);
    EXPECT_EQ(utf8_sequence_length("\xC3\xA9x"), 2u);
    EXPECT_EQ(utf8_sequence_length("\xE2\x82\xAC"), 3u);
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98"), 0u);
    EXPECT_EQ(utf8_sequence_length("\xED\xA0\x80"), 0u);
}

TEST(Windows1252, EveryByteDecodesAndTheHighControlsFollowTheIndex) {
    // Written out again instead of taken from the library, so that a wrong entry there cannot
    // confirm itself.
    const char32_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    const std::u32string cps = utf8_to_code_points(windows1252_to_utf8(all));
    // Stops the test on a wrong count, since the loop below indexes cps by byte.
    ASSERT_EQ(cps.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const char32_t expected = b >= 0x80 && b <= 0x9F ? high[b - 0x80] : static_cast<char32_t>(b);
        EXPECT_EQ(windows1252_code_point(static_cast<std::uint8_t>(b)), expected) << "byte " << b;
        EXPECT_EQ(cps[b], expected) << "byte " << b;
        // The way back works for all 256 bytes because no two of them share a code point.
        EXPECT_EQ(windows1252_byte(expected), static_cast<std::uint8_t>(b)) << "byte " << b;
    }
    // The euro sign sits at 0x80, so U+0080 has no byte; nor have U+0082 and the rest.
    for (char32_t c : {U'\u0080', U'\u0082', U'\u03A9', U'\u0100', U'\u20AD', U'\U0001F600', U'\uFFFD'}) {
        EXPECT_FALSE(windows1252_byte(c)) << static_cast<unsigned>(c);
    }
}

TEST(AsciiCase, ComparesLettersOnlyWithoutRegardToCase) {
    EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
    EXPECT_TRUE(ascii_iequals("", ""));
    EXPECT_FALSE(ascii_iequals("gzip", "gzip "));
    EXPECT_FALSE(ascii_iequals("[", "{"));  // 0x5B and 0x7B differ by the case bit but are no letters
    // These are the UTF-8 forms of a small and a capital e with acute accent; bytes outside ASCII
    // must match exactly.
    EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));
}

TEST(NumberFormat, ShortestRoundTrip) {
    // The rows around 1e15 and 1e-5 fix where the exponent form begins. 1e15 has 16 digits before
    // the point and is written out, while 1e16 would have 17. 0.00001 has four zeros after the
    // point and is written out, while 1e-6 would have five. 0.1 + 0.2 needs 17 digits to read back
    // as the same double, so it must not be shortened to 0.3.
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
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e21"},
        {1e23, "1e23"},  // the double nearest 1e23 lies below it; its shortest digits are still "1"
        {1e-6, "1e-6"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {-1.7976931348623157e308, "-1.7976931348623157e308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the smallest normal double
        {123456789012345680000.0, "1.2345678901234568e20"},
        {42.0, "42.0"},
        {-100.0, "-100.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9223372036854775808.0, "9.223372036854776e18"},
        {1.5, "1.5"},
        {600.5, "600.5"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(format_double(v), text);
    // NaN and infinity have no digits to take apart and get fixed words instead.
    EXPECT_EQ(format_double(std::nan("")), "NaN");
    EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
}
