#pragma once
// The text encodings of DFF streams, converted to UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dff_convert::detail {

// The code point of one windows-1252 byte (WHATWG index; the five bytes the code page leaves
// undefined map to the C1 control of the same value).
char32_t windows1252_code_point(std::uint8_t byte) noexcept;

// windows-1252 never fails: every byte has a character.
std::string windows1252_to_utf8(const std::uint8_t* bytes, std::size_t size);

// `units` little-endian UTF-16 code units starting at `bytes`; nothing when a surrogate lacks
// its partner.
std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t units);

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequences.
bool is_valid_utf8(const std::uint8_t* bytes, std::size_t size) noexcept;

}  // namespace dff_convert::detail
