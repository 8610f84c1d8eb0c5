#pragma once
// Text helpers shared by every parser of outside input: UTF-8 decoding and checking, the
// windows-1252 table, ASCII case-insensitive comparison, the Unicode character classes the
// parsers need, and the integer conversion with its three failure texts.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "errors/result.hpp"

namespace text {

// Our own decoder: exact output texts depend on its one U+FFFD per maximal invalid subpart.
// Decodes UTF-8 into code points; every invalid sequence becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);
// Encodes code points as UTF-8 (surrogates and values above U+10FFFF become U+FFFD).
std::string code_points_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);
// Replaces every invalid UTF-8 sequence with U+FFFD; valid text passes unchanged.
std::string utf8_lossy(std::string_view bytes);

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no stray or cut-off bytes.
// The length (1 to 4) of the well-formed sequence that `bytes` begins with; 0 when it begins
// with none (or is empty).
std::size_t utf8_sequence_length(std::string_view bytes) noexcept;
// The offset of the first byte that begins no well-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view bytes) noexcept;
inline bool is_valid_utf8(std::string_view bytes) noexcept {
    return first_invalid_utf8(bytes) == std::string_view::npos;
}

// windows-1252 as the WHATWG index has it: every byte decodes, the five bytes the code page
// leaves open (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 control of the same number.
// Our own table: the system's iconv refuses those five bytes.
char32_t windows1252_code_point(std::uint8_t byte) noexcept;
// The byte of a character, or none.
std::optional<std::uint8_t> windows1252_byte(char32_t c) noexcept;
std::string windows1252_to_utf8(std::span<const std::uint8_t> bytes);

// ASCII letters compared without regard to case, every other byte as it is.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;
// Without the spaces and tabs at either end (the white space of HTTP header values).
std::string_view trim_blanks(std::string_view s) noexcept;

// General category Nd (any script's decimal digits).
bool is_unicode_decimal_digit(char32_t cp) noexcept;
// The Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

enum class IntError : std::uint8_t { Empty, InvalidDigit, PosOverflow };

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
std::string_view int_error_text(IntError e) noexcept;

// Decimal conversion: an optional "+", then one or more ASCII digits (leading zeros
// allowed), nothing else. Reads left to right and reports whichever failure comes first.
errors::Result<std::uint64_t, IntError> parse_decimal(std::string_view text, std::uint64_t max) noexcept;

template <class U>
errors::Result<U, IntError> parse_unsigned(std::string_view text) noexcept {
    static_assert(std::is_unsigned_v<U>);
    auto r = parse_decimal(text, std::numeric_limits<U>::max());
    if (!r) return errors::err(r.error());
    return static_cast<U>(*r);
}

// Hexadecimal digits only (either case, at least one, any number of leading zeros).
errors::Result<std::uint64_t, IntError> parse_hex_digits(std::string_view digits, std::uint64_t max) noexcept;

inline bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_hex_digit(char32_t c) noexcept {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
inline int hex_value(char32_t c) noexcept {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

}  // namespace text
