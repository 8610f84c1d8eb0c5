#pragma once
// Base64 in the standard alphabet with padding, as the API token, the WebSocket handshake and
// the shell's byte answers to the page use it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Standard base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Strict standard base64: A-Z a-z 0-9 + /, "=" padding exactly where the length needs it,
// the unused low bits of the last symbol zero. Anything else (white space included) fails.
std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace text
