#pragma once
// The UTF-16 strings of DFF streams, converted to UTF-8 (windows-1252 and the UTF-8 check
// are text/text.hpp's).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dff_convert::detail {

// `units` little-endian UTF-16 code units starting at `bytes`; nothing when a surrogate lacks
// its partner.
std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t units);

}  // namespace dff_convert::detail
