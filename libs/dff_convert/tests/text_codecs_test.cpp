/*
 * Feeds literal code units to the UTF-16LE decoder through a helper that lays them out low byte
 * first, whatever the host's byte order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text_codecs.hpp"

namespace {

using dff_convert::detail::utf16le_to_utf8;

std::optional<std::string> utf16(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> bytes;
    for (auto u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    // The length is counted in code units, half the number of bytes.
    return utf16le_to_utf8(bytes.data(), units.size());
}

TEST(Utf16, PairsCombineAndLoneSurrogatesFail) {
    EXPECT_EQ(utf16({0x41, 0x00E9, 0x20AC}), "A\xC3\xA9\xE2\x82\xAC");
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four UTF-8 bytes.
    EXPECT_EQ(utf16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF");
    // The explicit length keeps the trailing NUL in the expected string.
    EXPECT_EQ(utf16({0xFFFF, 0x0000}), std::string("\xEF\xBF\xBF\0", 4));
    EXPECT_EQ(utf16({0xD800}), std::nullopt);
    EXPECT_EQ(utf16({0xDFFF}), std::nullopt);
    EXPECT_EQ(utf16({0xD800, 0xD800, 0xDC00}), std::nullopt);
    EXPECT_EQ(utf16({0x41, 0xDC00, 0xD800}), std::nullopt);
}

}  // namespace
