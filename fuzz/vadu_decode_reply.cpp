// Feeds arbitrary bytes to the reply-frame decoder. A decoded payload, escaped again and put
// into a frame of its own, must decode to the same payload.

#include <cstddef>
#include <cstdint>

#include "vadu/bus_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vadu::ByteSpan input(data, size);
    const auto payload = vadu::decode_reply(input);
    if (!payload) {
        if (payload.error() != vadu::BusError::InvalidReply) __builtin_trap();
        return 0;
    }
    if (payload->size() + 2 > size) __builtin_trap();

    vadu::Bytes frame;
    for (std::uint8_t b : *payload) {
        if (b >= 0x80) {
            frame.push_back(0xB0);
            frame.push_back(static_cast<std::uint8_t>(b - 0x80));
        } else {
            frame.push_back(b);
        }
    }
    frame.push_back(0xB8);
    frame.push_back(vadu::frame_checksum(frame));
    const auto again = vadu::decode_reply(frame);
    if (!again || *again != *payload) __builtin_trap();

    // The helpers that read reply payloads take any bytes.
    (void)vadu::split_nul_texts(*payload);
    (void)vadu::bytes_to_words(*payload);
    (void)vadu::hex_to_bytes(*payload);
    (void)vadu::hex4_to_u16(*payload);
    (void)vadu::debug_bytes_hex(*payload);
    return 0;
}
