/*
 * Converts between raw bytes, hex and decimal digits, 16-bit words and Windows-1252 text. Hex
 * output is upper case and goes through append_hex; the parsers answer malformed input with an
 * empty optional or an error result. Texts travel in words two characters each, high byte first:
 * string_to_params packs them and params_to_string unpacks them up to the first NUL.
 */
#include "vadu/byte_text.hpp"

#include <string_view>

#include <fmt/format.h>

namespace vadu {
namespace {

int hex_value(std::uint8_t c) noexcept { return text::hex_value(static_cast<char32_t>(c)); }

std::string_view as_chars(ByteSpan text) noexcept { return {reinterpret_cast<const char*>(text.data()), text.size()}; }

}  // namespace

std::uint8_t hex_digit(std::uint8_t nibble) noexcept {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return static_cast<std::uint8_t>(kDigits[nibble & 0x0F]);
}

void append_hex(Bytes& out, ByteSpan bytes) {
    out.reserve(out.size() + 2 * bytes.size());
    for (std::uint8_t b : bytes) {
        out.push_back(hex_digit(b >> 4));
        out.push_back(hex_digit(b & 0x0F));
    }
}

Bytes bytes_to_hex(ByteSpan bytes) {
    Bytes out;
    append_hex(out, bytes);
    return out;
}

std::optional<std::uint16_t> hex4_to_u16(ByteSpan text) noexcept {
    // Exactly four digits are taken, leading zeros included: "01F4" gives 500, "1F4" gives
    // nothing.
    if (text.size() != 4) return std::nullopt;
    std::uint16_t v = 0;
    for (std::uint8_t c : text) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        v = static_cast<std::uint16_t>((v << 4) | d);
    }
    return v;
}

std::optional<Bytes> hex_to_bytes(ByteSpan text) {
    Bytes out;
    out.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        // With an odd number of digits the last one makes a byte of its own: "1A5" gives 1A 05.
        if (i + 1 < text.size()) {
            const int lo = hex_value(text[i + 1]);
            if (lo < 0) return std::nullopt;
            v = (v << 4) | lo;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

Bytes i32_to_decimal(std::int32_t value) {
    const auto text = fmt::format_int(value);
    // The digits lie in a buffer inside the local formatter, so they are copied out before it
    // goes.
    return Bytes(text.data(), text.data() + text.size());
}

errors::Result<std::uint8_t, text::IntError> parse_decimal_u8(ByteSpan text) noexcept {
    return text::parse_unsigned<std::uint8_t>(as_chars(text));
}

errors::Result<std::uint16_t, text::IntError> parse_decimal_u16(ByteSpan text) noexcept {
    return text::parse_unsigned<std::uint16_t>(as_chars(text));
}

std::string bytes_to_text(ByteSpan bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    return text::windows1252_to_utf8(bytes.first(n));
}

std::string params_to_string(WordSpan words) {
    Bytes bytes;
    bytes.reserve(2 * words.size());
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return bytes_to_text(bytes);
}

EncodedText encode_text(std::string_view text) {
    EncodedText out;
    const std::u32string cps = text::utf8_to_code_points(text);
    out.bytes.reserve(cps.size());
    for (char32_t c : cps) out.bytes.push_back(text::windows1252_byte(c).value_or(std::uint8_t{'?'}));
    // The round trip finds replaced characters without flagging a genuine '?'. A NUL within the
    // text sets the flag too, since bytes_to_text stops there.
    out.char_was_replaced = bytes_to_text(out.bytes) != text;
    return out;
}

TextParams string_to_params(std::string_view text, std::size_t n) {
    TextParams out;
    EncodedText enc = encode_text(text);
    out.char_was_replaced = enc.char_was_replaced;
    // Without this exit, 2 * n - 1 would wrap round to a huge length.
    if (n == 0) {
        out.was_truncated = !enc.bytes.empty();
        return out;
    }
    // One byte is kept back so that the words end in a NUL: with n = 2, "ABCD" is cut to "ABC" and
    // gives 0x4142, 0x4300.
    const std::size_t keep = 2 * n - 1;
    if (enc.bytes.size() > keep) {
        out.was_truncated = true;
        enc.bytes.resize(keep);
    }
    // Shorter texts are filled up with NULs, so exactly n words come out.
    enc.bytes.resize(2 * n, 0);
    out.words.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.words.push_back(static_cast<std::uint16_t>((enc.bytes[2 * i] << 8) | enc.bytes[2 * i + 1]));
    }
    return out;
}

}  // namespace vadu
