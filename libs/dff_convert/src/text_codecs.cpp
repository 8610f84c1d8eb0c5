#include "text_codecs.hpp"

#include <array>

#include "platform/text.hpp"

namespace dff_convert::detail {
namespace {

// 0x80..0x9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

char32_t windows1252_code_point(std::uint8_t byte) noexcept {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

std::string windows1252_to_utf8(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = i;
        while (i < size && bytes[i] < 0x80) ++i;
        out.append(reinterpret_cast<const char*>(bytes + run), i - run);
        if (i < size) platform::append_utf8(out, windows1252_code_point(bytes[i++]));
    }
    return out;
}

std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t units) {
    std::string out;
    out.reserve(units);
    auto unit_at = [bytes](std::size_t i) -> char32_t {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit_at(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units) return std::nullopt;
            const char32_t low = unit_at(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            platform::append_utf8(out, u);
        }
    }
    return out;
}

bool is_valid_utf8(const std::uint8_t* p, std::size_t size) noexcept {
    const std::uint8_t* const end = p + size;
    while (p != end) {
        const std::uint8_t b0 = *p++;
        if (b0 < 0x80) continue;
        int need;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        for (int i = 0; i < need; ++i) {
            if (p == end || *p < lo || *p > hi) return false;
            ++p;
            lo = 0x80;
            hi = 0xBF;
        }
    }
    return true;
}

}  // namespace dff_convert::detail
