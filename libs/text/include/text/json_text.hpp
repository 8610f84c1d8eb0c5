#pragma once
// Compact JSON text, the one writer for every JSON document the system hands out.
//
// No spaces or line breaks. Strings escape only '"', '\\' and the control characters below
// U+0020 (\b \f \n \r \t, the rest as \u00xx in lower case); "/" and non-ASCII characters are
// written as they are, and invalid UTF-8 becomes U+FFFD. Integers are written as integers,
// floating-point numbers through text::append_double (a whole number keeps ".0"), NaN and
// the infinities as null. Objects keep the order of the value: sorted keys for nlohmann::json,
// insertion order for nlohmann::ordered_json. Binary values are written as arrays of byte
// values. Never throws for any value, however deep.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace text {

std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

void append_json_text(std::string& out, const nlohmann::json& value);
void append_json_text(std::string& out, const nlohmann::ordered_json& value);
// For writers that fill a buffer of their own, without building a value first: the characters
// between the quotes of a string as json_text writes it, at `out`, which has the room
// json_chars_room gives for the input. Each returns the end of what it wrote.
constexpr std::size_t json_chars_room(std::size_t input_bytes) noexcept { return 6 * input_bytes + 8; }
char* write_json_chars(char* out, std::string_view text);
// The code points U+0000..U+00FF that the bytes stand for, one per byte.
char* write_json_latin1_chars(char* out, std::span<const std::uint8_t> bytes) noexcept;

}  // namespace text
