/*
 * Checks the bytes of the bus protocol in both directions without a bus. Requests are 0xC0, the
 * address, a body, 0xBC and a checksum; bodies that name parameters are ASCII hex text. Replies
 * have no start byte and end in 0xB9 and a checksum, and decoding them verifies that checksum,
 * drops the framing and undoes the escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "byte_helpers.hpp"
#include "vadu/bus_protocol.hpp"

namespace vadu {
namespace {

using vadu_tests::str;
Selector sel(BusAddr a) { return Selector{a}; }

// The low seven bits of the byte sum are taken from 0x7F. For the first row 0x01 + 0x05 + 0xBC =
// 0xC2, whose low seven bits are 0x42, and 0x7F - 0x42 = 0x3D.
TEST(FrameChecksum, Values) {
    EXPECT_EQ(frame_checksum(Bytes{0x01, 0x05, 0xBC}), 0x3D);
    EXPECT_EQ(frame_checksum(Bytes{}), 0x7F);
    EXPECT_EQ(frame_checksum(Bytes{0x80}), 0x7F);
    EXPECT_EQ(frame_checksum(Bytes{0xFF, 0x01}), 0x7F);  // the sum wraps to 0
}

TEST(BuildFrame, WorkedFrames) {
    struct Case {
        const char* what;
        Bytes frame;
        Bytes expected;
    };
    // Group 0 needs one address byte, the station. Other groups need two: 0x40 plus the group,
    // then the station, so 1:2 becomes 41 02. The checksum covers everything after 0xC0, including
    // 0xBC.
    const Case cases[] = {
        {"type enquiry 0:1",
         build_frame_cmd(sel(BusAddr::module(0, 1)), CMD_TYPE_ENQUIRY),
         {0xC0, 0x01, 0x05, 0xBC, 0x3D}},
        {"type enquiry 0:5", build_frame_cmd(sel(BusAddr::module(0, 5)), 0x05), {0xC0, 0x05, 0x05, 0xBC, 0x39}},
        {"extended enquiry 1:2",
         build_frame_cmd2(sel(BusAddr::module(1, 2)), 0x05, 0x05),
         {0xC0, 0x41, 0x02, 0x05, 0x05, 0xBC, 0x76}},
        {"read RAM 5 of all",
         build_frame_payload(sel(BusAddr::all()), read_header(MemType::Ram, 5)),
         {0xC0, 0x40, 0x00, '0', '5', 0xBC, frame_checksum(Bytes{0x40, 0x00, '0', '5', 0xBC})}},
        {"empty payload", build_frame_payload(sel(BusAddr::all_ungrouped()), Bytes{}), {0xC0, 0x00, 0xBC, 0x43}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.what;
    EXPECT_EQ(frame_checksum(Bytes{0x41, 0x02, 0x05, 0x05, 0xBC}), 0x76);
}

TEST(Headers, ReadAndWrite) {
    struct Case {
        Bytes body;
        const char* text;
    };
    // EEPROM adds 0x40 to a two-digit header and a write adds 0x80, so writing EEPROM 5 gives C5.
    // From parameter 64 on the number would run into the 0x40 bit, so four digits are used with
    // 0x4000 and 0x8000: 300 is 0x12C and gives C12C. A range appends L and the count less one, 16
    // being LF, and a count of one appends nothing. Bits follow R to clear or S to set.
    const Case cases[] = {
        {read_header(MemType::Ram, 5), "05"},
        {read_header(MemType::Eeprom, 5), "45"},
        {read_header(MemType::Ram, 63), "3F"},
        {read_header(MemType::Eeprom, 63), "7F"},
        {read_header(MemType::Ram, 64), "0040"},
        {read_header(MemType::Eeprom, 256), "4100"},
        {read_header(MemType::Eeprom, MAX_PARAMETER), "7FFF"},
        {write_header(MemType::Ram, 5), "85"},
        {write_header(MemType::Eeprom, 5), "C5"},
        {write_header(MemType::Eeprom, 300), "C12C"},
        {write_header(MemType::Ram, 64), "8040"},
        {write_header(MemType::Ram, 1, 0x1234), "811234"},
        {write_header(MemType::Eeprom, 256, 0xABCD), "C100ABCD"},
        {read_range_body(MemType::Eeprom, 256, 16), "4100LF"},
        {read_range_body(MemType::Ram, 0, 2), "00L1"},
        {read_range_body(MemType::Ram, 10, 1), "0A"},
        {write_bit_body(MemType::Ram, 3, 10, false), "83RA"},
        {write_bit_body(MemType::Eeprom, 100, 3, true), "C064S3"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(c.body), c.text);
}

// A reply frame around `payload` with the end byte 0xB9 and the right checksum.
Bytes reply(Bytes payload) {
    // The end byte goes in before the checksum is computed, because the checksum covers it.
    payload.push_back(0xB9);
    payload.push_back(frame_checksum(payload));
    return payload;
}

TEST(DecodeReply, Cases) {
    struct Case {
        const char* what;
        Bytes reply;
        std::optional<Bytes> payload;
    };
    Bytes wrong = reply(Bytes{0x30, 0x30});
    wrong.back() ^= 0x01;
    Bytes high_bit = reply(Bytes{0x30, 0x30});
    // The low seven bits are still right here, so this passes only if the decoder compares the
    // full byte instead of masking bit 7.
    high_bit.back() |= 0x80;
    // After 0xB0 the next byte stands for itself plus 0x80: B0 44 is C4 and B0 30 is B0. That byte
    // must be below 0x80, so an escape followed by the end byte, B8 or another B0 is refused. A
    // lone 7F is the right checksum of nothing, yet fails for want of an end byte.
    const Case cases[] = {
        {"30 30", reply(Bytes{0x30, 0x30}), Bytes{0x30, 0x30}},
        {"wrong checksum", wrong, std::nullopt},
        {"checksum with bit 7", high_bit, std::nullopt},
        {"one byte", Bytes{0x7F}, std::nullopt},
        {"nothing", Bytes{}, std::nullopt},
        {"end byte only", reply(Bytes{}), Bytes{}},
        {"escape", reply(Bytes{0x41, 0xB0, 0x44}), Bytes{0x41, 0xC4}},
        {"escaped B0", reply(Bytes{0xB0, 0x30, 0x41}), Bytes{0xB0, 0x41}},
        {"two escapes", reply(Bytes{0xB0, 0x30, 0xB0, 0x7F}), Bytes{0xB0, 0xFF}},
        {"B0 last", reply(Bytes{0x41, 0xB0}), std::nullopt},
        {"B0 before B8", reply(Bytes{0xB0, 0xB8}), std::nullopt},
        {"B0 B0", reply(Bytes{0xB0, 0xB0, 0x30}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = decode_reply(c.reply);
        if (c.payload) {
            ASSERT_TRUE(r.ok()) << c.what;
            EXPECT_EQ(*r, *c.payload) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), BusError::InvalidReply) << c.what;
        }
    }
}

TEST(DecodeReply, UndoesEveryEscapedByte) {
    Bytes plain, escaped;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        plain.push_back(static_cast<std::uint8_t>(b));
        if (b >= 0x80) {
            escaped.push_back(0xB0);
            escaped.push_back(static_cast<std::uint8_t>(b - 0x80));
        } else {
            escaped.push_back(static_cast<std::uint8_t>(b));
        }
    }
    EXPECT_EQ(*decode_reply(reply(escaped)), plain);
}

TEST(DebugBytesHex, Form) {
    EXPECT_EQ(debug_bytes_hex(Bytes{0xC0, 0x05}), "[C0, 05]");
    EXPECT_EQ(debug_bytes_hex(Bytes{}), "[]");
    EXPECT_EQ(debug_bytes_hex(Bytes{0xAB}), "[AB]");
}

}  // namespace
}  // namespace vadu
