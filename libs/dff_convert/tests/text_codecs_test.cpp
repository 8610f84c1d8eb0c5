#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text.hpp"
#include "text_codecs.hpp"

namespace {

using dff_convert::detail::is_valid_utf8;
using dff_convert::detail::utf16le_to_utf8;
using dff_convert::detail::windows1252_code_point;
using dff_convert::detail::windows1252_to_utf8;

TEST(Windows1252, HighControlRangeFollowsTheIndex) {
    const char32_t expected[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int b = 0x80; b <= 0x9F; ++b) {
        EXPECT_EQ(windows1252_code_point(static_cast<std::uint8_t>(b)), expected[b - 0x80]) << "byte " << b;
    }
}

TEST(Windows1252, OtherBytesAreTheirOwnCodePoint) {
    for (int b = 0; b < 256; ++b) {
        if (b >= 0x80 && b <= 0x9F) continue;
        EXPECT_EQ(windows1252_code_point(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
    }
}

TEST(Windows1252, EveryByteDecodesToOneCharacter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = windows1252_to_utf8(reinterpret_cast<const std::uint8_t*>(all.data()), all.size());
    const std::u32string cps = platform::utf8_to_code_points(utf8);
    ASSERT_EQ(cps.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(cps[b], windows1252_code_point(static_cast<std::uint8_t>(b)));
}

std::optional<std::string> utf16(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> bytes;
    for (auto u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return utf16le_to_utf8(bytes.data(), units.size());
}

TEST(Utf16, PairsCombineAndLoneSurrogatesFail) {
    EXPECT_EQ(utf16({0x41, 0x00E9, 0x20AC}), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(utf16({0xFFFF, 0x0000}), std::string("\xEF\xBF\xBF\0", 4));
    EXPECT_EQ(utf16({0xD800}), std::nullopt);
    EXPECT_EQ(utf16({0xDFFF}), std::nullopt);
    EXPECT_EQ(utf16({0xD800, 0xD800, 0xDC00}), std::nullopt);
    EXPECT_EQ(utf16({0x41, 0xDC00, 0xD800}), std::nullopt);
}

TEST(Utf8, WellFormedOnly) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC2\x80\xDF\xBF", true},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},  // truncated
        {"\x80", false},
        {"\xC3\x28", false},
    };
    for (const auto& c : cases) {
        const std::string s(c.bytes);
        EXPECT_EQ(is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), c.valid) << s;
    }
}

}  // namespace
