#pragma once
// The conversions between numbers, texts and the bytes of the bus and the gateway:
// hexadecimal in capital letters, decimal, and windows-1252 (text/text.hpp's table, in
// which every byte decodes). Texts are UTF-8 strings. All functions are pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "text/text.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu {

using ByteSpan = std::span<const std::uint8_t>;
using WordSpan = std::span<const std::uint16_t>;

// Views the bytes of a text (for the functions that read "text bytes").
inline ByteSpan text_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two capital hexadecimal digits per byte, in order: 0x00 0x0F 0xFF give "000FFF".
Bytes bytes_to_hex(ByteSpan bytes);
void append_hex(Bytes& out, ByteSpan bytes);
// The capital digit of 0 to 15 ('0'..'9', 'A'..'F'); only the low four bits are used.
std::uint8_t hex_digit(std::uint8_t nibble) noexcept;
// Four hexadecimal digits (either case), the first the highest; none otherwise.
std::optional<std::uint16_t> hex4_to_u16(ByteSpan text) noexcept;
// Pairs of hexadecimal digits (either case); an odd last digit is a byte of its own
// ("ABC" gives 0xAB 0x0C). None when a pair holds anything but hexadecimal digits.
std::optional<Bytes> hex_to_bytes(ByteSpan text);
inline std::optional<Bytes> hex_to_bytes(std::string_view text) { return hex_to_bytes(text_bytes(text)); }

// Decimal text: "-" before a negative number, no leading zeros.
Bytes i32_to_decimal(std::int32_t value);
// ASCII digits after at most one "+"; leading zeros allowed. The three failure kinds of the
// integer conversion (empty, invalid digit, too large).
errors::Result<std::uint8_t, text::IntError> parse_decimal_u8(ByteSpan text) noexcept;
errors::Result<std::uint16_t, text::IntError> parse_decimal_u16(ByteSpan text) noexcept;

// The windows-1252 text of the bytes up to the first NUL byte (all of them without one).
std::string bytes_to_text(ByteSpan bytes);
// Two bytes per word, high byte first, cut before the first NUL byte, in windows-1252.
std::string params_to_string(WordSpan words);

struct EncodedText {
    Bytes bytes;                     // every encoded byte, also those after a NUL
    bool char_was_replaced = false;  // a character became "?", or the text holds a NUL
    friend bool operator==(const EncodedText&, const EncodedText&) = default;
};
// windows-1252 with "?" for every character that has no byte (invalid UTF-8 included).
EncodedText encode_text(std::string_view text);

struct TextParams {
    Words words;
    bool char_was_replaced = false;
    bool was_truncated = false;  // more than 2n - 1 bytes were encoded
    friend bool operator==(const TextParams&, const TextParams&) = default;
};
// The text in n parameter words (n >= 1): at most 2n - 1 bytes, so that a NUL byte always
// ends it, padded with NUL bytes. n = 0 gives no words.
TextParams string_to_params(std::string_view text, std::size_t n);

}  // namespace vadu
