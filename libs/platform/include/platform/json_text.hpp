#pragma once
// Compact JSON text, the one writer for every JSON document the system hands out.
//
// No spaces or line breaks. Strings escape only '"', '\\' and the control characters below
// U+0020 (\b \f \n \r \t, the rest as \u00xx in lower case); "/" and non-ASCII characters are
// written as they are, and invalid UTF-8 becomes U+FFFD. Integers are written as integers,
// floating-point numbers through platform::append_double (a whole number keeps ".0"), NaN and
// the infinities as null. Objects keep the order of the value: sorted keys for nlohmann::json,
// insertion order for nlohmann::ordered_json. Binary values are written as arrays of byte
// values. Never throws for any value, however deep.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

void append_json_text(std::string& out, const nlohmann::json& value);
void append_json_text(std::string& out, const nlohmann::ordered_json& value);
// One string as json_text writes it, quotes included (for writers that make JSON text of their
// own data without building a value first).
void append_json_string(std::string& out, std::string_view text);
// The string of the code points U+0000..U+00FF that the bytes stand for, one per byte.
void append_json_latin1_string(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace platform
