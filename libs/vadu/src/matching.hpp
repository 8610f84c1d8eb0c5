#pragma once
// Small helpers for the hand-written matchers of outside texts. The texts are matched as
// code points; a decimal digit is any Unicode decimal digit, and the integer conversion then
// takes only ASCII digits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/text.hpp"

namespace vadu::detail {

inline bool is_digit(char32_t c) noexcept { return text::is_unicode_decimal_digit(c); }

// The number of decimal digits from `pos` on, up to the first other code point.
inline std::size_t digit_run(std::u32string_view s, std::size_t pos) noexcept {
    std::size_t n = 0;
    while (pos + n < s.size() && is_digit(s[pos + n])) ++n;
    return n;
}

// The integer conversion of a run of code points; none for a non-ASCII character or a value
// too large for U.
template <class U>
std::optional<U> to_unsigned(std::u32string_view digits) {
    static_assert(std::is_unsigned_v<U>);
    std::string ascii;
    ascii.reserve(digits.size());
    for (char32_t c : digits) {
        if (c >= 0x80) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    auto r = text::parse_unsigned<U>(ascii);
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace vadu::detail
