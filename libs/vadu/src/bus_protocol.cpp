/*
 * Builds request frames for the bus and takes replies apart. The body functions compose ASCII
 * text: a hex header carrying memory type, parameter and the read or write flag, then a value, a
 * range or a bit. The build_frame_ functions wrap such a body, or one or two command bytes, in
 * start byte, selector, end byte and checksum. On the way back decode_reply tests the checksum and
 * undoes the escaping, and the remaining functions turn plain bytes into words, texts or log
 * output.
 */
#include "vadu/bus_protocol.hpp"

#include <fmt/format.h>

namespace vadu {
namespace {

Bytes build_frame(const Selector& sel, ByteSpan body) {
    Bytes frame = encode_selector(sel);
    frame.insert(frame.begin(), FRAME_START);
    frame.reserve(frame.size() + body.size() + 2);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(FRAME_END);
    // The checksum covers everything after FRAME_START, FRAME_END included, so it has to be
    // computed last.
    frame.push_back(frame_checksum(ByteSpan(frame).subspan(1)));
    return frame;
}

// The header number: below 64 one byte, else a 16-bit number with bit 14 for EEPROM.
Bytes header(MemType mem, Param param, bool write) {
    const unsigned m = mem == MemType::Eeprom ? 1 : 0;
    if (param < 64) {
        // Writing parameter 5 in EEPROM gives 0x80 + 0x40 + 5 = 0xC5, sent as the two characters
        // "C5".
        const auto b = static_cast<std::uint8_t>((write ? 0x80 : 0) + m * 0x40 + param);
        return bytes_to_hex(ByteSpan(&b, 1));
    }
    // param must stay below 0x4000, as bits 14 and 15 are the flags: writing 100 in EEPROM gives
    // "C064".
    const auto v = static_cast<std::uint16_t>((write ? 0x8000 : 0) + param + m * 0x4000);
    const std::uint8_t be[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
    return bytes_to_hex(be);
}

}  // namespace

std::uint8_t frame_checksum(ByteSpan bytes) noexcept {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // A sum of 0xC5 inverts to 0x3A; the mask keeps the result below 0x80.
    return static_cast<std::uint8_t>(~sum & 0x7F);
}

Bytes build_frame_cmd(const Selector& sel, std::uint8_t cmd) { return build_frame(sel, ByteSpan(&cmd, 1)); }

Bytes build_frame_cmd2(const Selector& sel, std::uint8_t cmd1, std::uint8_t cmd2) {
    const std::uint8_t body[2] = {cmd1, cmd2};
    return build_frame(sel, body);
}

Bytes build_frame_payload(const Selector& sel, ByteSpan payload) { return build_frame(sel, payload); }

Bytes read_header(MemType mem, Param param) { return header(mem, param, false); }

Bytes write_header(MemType mem, Param param, std::optional<std::uint16_t> value) {
    Bytes out = header(mem, param, true);
    if (value) {
        const std::uint8_t be[2] = {static_cast<std::uint8_t>(*value >> 8), static_cast<std::uint8_t>(*value & 0xFF)};
        append_hex(out, be);
    }
    return out;
}

Bytes read_range_body(MemType mem, Param param, std::uint8_t count) {
    Bytes out = read_header(mem, param);
    // One digit holds count - 1, which limits count to 16: parameter 5 outside EEPROM with count 4
    // gives "05L3". A count of 0 reads like 1.
    if (count > 1) {
        out.push_back('L');
        out.push_back(hex_digit(static_cast<std::uint8_t>(count - 1)));
    }
    return out;
}

Bytes write_bit_body(MemType mem, Param param, Bit bit, bool set) {
    Bytes out = write_header(mem, param);
    out.push_back(set ? 'S' : 'R');
    out.push_back(hex_digit(bit));
    return out;
}

BusResult<Bytes> decode_reply(ByteSpan reply) {
    if (reply.size() < 2) return errors::err(BusError::InvalidReply);
    if (reply.back() != frame_checksum(reply.first(reply.size() - 1))) return errors::err(BusError::InvalidReply);
    // The byte before the checksum counts towards it but is no payload, so two bytes are cut off.
    const ByteSpan escaped = reply.first(reply.size() - 2);
    Bytes payload;
    payload.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const std::uint8_t b = escaped[i];
        if (b != 0xB0) {
            payload.push_back(b);
            continue;
        }
        // 0xB0 announces a byte of 0x80 or more, sent with 0x80 taken off: B0 05 stands for 85,
        // and B0 30 for B0 itself. An escape at the very end is an error.
        if (i + 1 >= escaped.size() || escaped[i + 1] >= 0x80) return errors::err(BusError::InvalidReply);
        payload.push_back(static_cast<std::uint8_t>(escaped[++i] + 0x80));
    }
    return payload;
}

Words bytes_to_words(ByteSpan bytes) {
    Words out;
    out.reserve(bytes.size() / 2);
    // High byte first; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::uint16_t>((bytes[i] << 8) | bytes[i + 1]));
    }
    return out;
}

std::vector<std::string> split_nul_texts(ByteSpan bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        // The end of the input closes a text just as a NUL does, so "A", NUL gives "A" and an
        // empty text, and empty input gives one empty text.
        if (i == bytes.size() || bytes[i] == 0) {
            out.push_back(text::windows1252_to_utf8(bytes.subspan(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

std::string debug_bytes_hex(ByteSpan bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        fmt::format_to(std::back_inserter(out), "{:02X}", bytes[i]);
    }
    out += ']';
    return out;
}

}  // namespace vadu
