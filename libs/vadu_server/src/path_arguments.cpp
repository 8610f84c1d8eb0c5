/*
 * Turns single text segments of a request path into typed values, with every failure returned as
 * message text. The numeric parsers share one route: parse_number converts at a fixed integer
 * width, then the caller applies the narrower limit of its own type. A number can therefore fail
 * with two kinds of text, the conversion's own or the caller's "too large" message.
 */
#include "path_arguments.hpp"

#include <algorithm>

namespace vadu_server {

using errors::err;
using errors::Result;

namespace {

std::string backticked(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

// "^0[xX]([0-9a-fA-F]+)$" in hexadecimal, otherwise the decimal conversion; at most `max`.
Result<std::uint64_t, std::string> parse_number(std::string_view text, std::uint64_t max) {
    // A bare "0x" is too short for this branch, and "0x1G" fails the digit test below; both go on
    // to the decimal conversion, whose result stands.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return text::is_ascii_hex_digit(static_cast<unsigned char>(c)); })) {
            auto r = text::parse_hex_digits(digits, max);
            if (!r) return err(std::string(text::int_error_text(r.error())));
            return *r;
        }
    }
    auto r = text::parse_decimal(text, max);
    if (!r) return err(std::string(text::int_error_text(r.error())));
    return *r;
}

}  // namespace

Result<ConnectionType, std::string> parse_connection_type(std::string_view text) {
    if (text == "net") return ConnectionType::Net;
    if (text == "serial") return ConnectionType::Serial;
    return err("unknown variant " + backticked(text) + ", expected `net` or `serial`");
}

Result<GatewayAddr, std::string> parse_socket_addr(std::string_view text) {
    auto r = parse_gateway_addr(text);
    if (r) return std::move(*r);
    // Only a port failure is reported through int_error; other kinds share one fixed text.
    if (r.error().kind == HandleParseError::Kind::InvalidPort)
        return err(std::string(text::int_error_text(r.error().int_error)));
    return err(std::string(INVALID_IP_TEXT));
}

Result<vadu::MemType, std::string> parse_mem_type(std::string_view text) {
    if (text == "RAM" || text == "ram") return vadu::MemType::Ram;
    if (text == "EEPROM" || text == "eeprom") return vadu::MemType::Eeprom;
    return err("unknown variant " + backticked(text) + ", expected one of `RAM`, `ram`, `EEPROM`, `eeprom`");
}

Result<vadu::Param, std::string> parse_param(std::string_view text) {
    auto r = parse_number(text, 0xFFFF);
    if (!r) return err(std::move(r.error()));
    // Conversion at 16 bits comes first, so 65536 fails with the conversion's text and only a
    // value that fits 16 bits can get this one.
    if (*r > vadu::MAX_PARAMETER) return err(std::string("too large parameter"));
    return static_cast<vadu::Param>(*r);
}

Result<vadu::Bit, std::string> parse_bit(std::string_view text) {
    auto r = parse_number(text, 0xFF);
    if (!r) return err(std::move(r.error()));
    // 16 to 255 end here, while 256 has already failed the 8-bit conversion. "0x0F" gives 15 and
    // passes.
    if (*r > 15) return err(std::string("too large bit number"));
    return static_cast<vadu::Bit>(*r);
}

Result<vadu::ParamRange, std::string> parse_param_range(std::string_view text) {
    // "^([^-]+)-([^-]+)$": exactly one hyphen with something on both sides.
    const std::size_t hyphen = text.find('-');
    // The npos test must stay first, since the later conditions compute with hyphen. "5", "-5",
    // "5-" and "1-2-3" are all refused here.
    if (hyphen == std::string_view::npos || hyphen == 0 || hyphen + 1 == text.size() ||
        text.find('-', hyphen + 1) != std::string_view::npos)
        return err(std::string("invalid parameter range format"));
    auto start = parse_number(text.substr(0, hyphen), 0xFFFF);
    if (!start) return err(std::move(start.error()));
    if (*start > vadu::MAX_PARAMETER) return err(std::string("too large start parameter"));
    auto end = parse_number(text.substr(hyphen + 1), 0xFFFF);
    if (!end) return err(std::move(end.error()));
    // The end is excluded from the range, so it may be one above MAX_PARAMETER; otherwise no range
    // could include the last parameter.
    if (*end > vadu::MAX_PARAMETER + 1u) return err(std::string("too large end parameter"));
    // "5-5" would be empty and is refused; "5-6" covers parameter 5 alone.
    if (*start >= *end) return err(std::string("end parameter needs to be greater than start parameter"));
    return vadu::ParamRange{static_cast<std::uint16_t>(*start), static_cast<std::uint16_t>(*end)};
}

}  // namespace vadu_server
