#pragma once
// Request frames, parameter headers and the reply decoder of the VADU bus.
//
// Request: 0xC0, the address bytes, the body, the end byte 0xBC, and the checksum of
// everything after the start byte. Reply: the escaped payload, an end byte (0xB8..0xBF) and
// the checksum of everything before it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vadu/byte_text.hpp"
#include "vadu/errors.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu {

inline constexpr std::uint8_t FRAME_START = 0xC0;
inline constexpr std::uint8_t FRAME_END = 0xBC;
// The command byte of a type enquiry; an extended enquiry sends it twice.
inline constexpr std::uint8_t CMD_TYPE_ENQUIRY = 0x05;

// (NOT s) AND 0x7F of the 8-bit sum s of the bytes; 0x7F for no bytes.
std::uint8_t frame_checksum(ByteSpan bytes) noexcept;

Bytes build_frame_cmd(const Selector& sel, std::uint8_t cmd);
Bytes build_frame_cmd2(const Selector& sel, std::uint8_t cmd1, std::uint8_t cmd2);
Bytes build_frame_payload(const Selector& sel, ByteSpan payload);

// The read header as ASCII hexadecimal: two digits below parameter 64 ("05", "45"),
// four from 64 on ("0040", "4100").
Bytes read_header(MemType mem, Param param);
// The write header ("85", "C12C"), followed by the value as four digits when one is given.
Bytes write_header(MemType mem, Param param, std::optional<std::uint16_t> value = std::nullopt);
// The body of a read of `count` parameters (1 to 16) from `param`: the read header, and for
// more than one parameter "L" and the digit of count - 1 ("4100LF").
Bytes read_range_body(MemType mem, Param param, std::uint8_t count);
// The body that sets (true) or clears (false) one bit: the write header, "S" or "R", and the
// digit of the bit number ("83RA").
Bytes write_bit_body(MemType mem, Param param, Bit bit, bool set);

// The unescaped payload of a reply frame, or InvalidReply (fewer than two bytes, a wrong
// checksum, or a 0xB0 that is last or followed by a byte of 0x80 or more).
BusResult<Bytes> decode_reply(ByteSpan reply);

// Words of two bytes each, high byte first; an odd last byte is left out.
Words bytes_to_words(ByteSpan bytes);
// The windows-1252 texts between NUL bytes; n NUL bytes give n + 1 texts.
std::vector<std::string> split_nul_texts(ByteSpan bytes);

// Bytes for log lines: "[C0, 05]", "[]".
std::string debug_bytes_hex(ByteSpan bytes);

}  // namespace vadu
