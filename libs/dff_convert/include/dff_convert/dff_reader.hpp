#pragma once
// Reader of DFF files: a 16-bit resource header, the signature "TPF0" and one root object
// record with its properties and children.
//
// The reader does no I/O, keeps no state and may run on any number of threads at once. Every
// failure ends the whole read; no partial tree is returned.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dff_convert/dff_error.hpp"
#include "dff_convert/dff_node.hpp"
#include "errors/result.hpp"

namespace dff_convert {

using DffBytes = std::span<const std::uint8_t>;

// Objects and lists together may nest this deep (the root object is level 1). One level more
// fails with DffErrorKind::TooDeep, so a crafted file cannot exhaust the reader's stack.
inline constexpr std::size_t kDffMaxDepth = 256;

// Reads a whole DFF file and returns its root object. Bytes after the root record are ignored.
errors::Result<DffNode, DffError> dff_to_json(DffBytes file);

// The readers dff_to_json is built from. Each reads from the front of `in` and advances `in`
// past what it consumed; after a failure `in` may stand anywhere. `depth` is the number of
// objects and lists that enclose the item being read.
errors::Result<DffNode, DffError> read_dff_object(DffBytes& in, std::size_t depth = 0);
errors::Result<DffValue, DffError> read_tagged_value(DffBytes& in, std::size_t depth = 0);
// Tagged values up to and including a tag 0 (the list's own tag 1 already consumed).
errors::Result<std::vector<DffValue>, DffError> read_list(DffBytes& in, std::size_t depth = 0);
// Short strings up to and including an empty one.
errors::Result<std::vector<std::string>, DffError> read_set(DffBytes& in);
// A length byte and that many windows-1252 bytes.
errors::Result<std::string, DffError> read_short_string(DffBytes& in);
// A 32-bit count and that many windows-1252 bytes.
errors::Result<std::string, DffError> read_long_string(DffBytes& in);
// A 32-bit count of UTF-16LE code units and the units.
errors::Result<std::string, DffError> read_wide_string(DffBytes& in);
// A 32-bit count and that many bytes of UTF-8.
errors::Result<std::string, DffError> read_utf8_string(DffBytes& in);
// A 32-bit count and that many bytes.
errors::Result<std::vector<std::uint8_t>, DffError> read_binary(DffBytes& in);
// Ten bytes of an 80-bit extended-precision float, converted to the nearest double.
errors::Result<double, DffError> read_extended(DffBytes& in);

errors::Result<std::int16_t, DffError> read_i16(DffBytes& in);
errors::Result<std::uint32_t, DffError> read_u32(DffBytes& in);
errors::Result<std::int32_t, DffError> read_i32(DffBytes& in);
errors::Result<std::int64_t, DffError> read_i64(DffBytes& in);

}  // namespace dff_convert
