/*
 * Decodes little-endian UTF-16 to UTF-8 one code point at a time, giving up at the first surrogate
 * without its partner.
 */
#include "text_codecs.hpp"

#include "text/text.hpp"

namespace dff_convert::detail {
std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t units) {
    std::string out;
    out.reserve(units);
    auto unit_at = [bytes](std::size_t i) -> char32_t {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit_at(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Checked first, because unit_at(i + 1) would read past the last unit.
            if (i + 1 == units) return std::nullopt;
            const char32_t low = unit_at(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            text::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace dff_convert::detail
