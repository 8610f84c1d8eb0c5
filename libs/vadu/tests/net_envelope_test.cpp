// The VADUnet envelope: requests byte for byte, the checksum rule, reply acceptance and
// splitting, and the reader that picks one reply out of the stream.
#include <gtest/gtest.h>

#include <sstream>

#include "byte_helpers.hpp"
#include "vadu/net_envelope.hpp"

using namespace vadu;

namespace {

using vadu_tests::hex;

// A literal converts to string_view only up to its first NUL, so values that hold a NUL, and raw
// bytes in general, are given to envelope() as Bytes instead.
Bytes field(std::string_view t) { return Bytes(t.begin(), t.end()); }

// An envelope of the given fields with a correct checksum.
Bytes envelope(const std::vector<Bytes>& fields) {
    // The start byte goes in first because it counts towards the checksum.
    Bytes out{NET_STX};
    for (const auto& f : fields) {
        out.insert(out.end(), f.begin(), f.end());
        out.push_back(NET_SOH);
    }
    // The sum is taken before the push, over the start byte, the fields and each 0x01, including
    // the last one. For the fields "1" and "0000" that is 2 + 49 + 1 + 192 + 1 = 245, so 0xF5 is
    // appended.
    out.push_back(msg_checksum(out));
    return out;
}

// On the wire this unit is two decimal fields, "0" and "60", seen below as 30 01 36 30.
constexpr GatewayUnit kCentral{0, 60};

}  // namespace

// A request is the start byte, the two-digit command, the sequence number, the bus handle if the
// command carries one, then the arguments, each closed by 0x01, and last the checksum. Numbers
// travel as decimal text: the 1234 of the RAM write becomes 31 32 33 34. The general message
// differs: its flags byte goes out raw (40) and its frame as upper-case hex digits, so C0 becomes
// 43 30.
TEST(NetEnvelope, BuildsTheRequestsByteForByte) {
    struct Case {
        const char* name;
        NetRequest req;
        std::optional<std::uint8_t> handle;
        std::uint8_t seq;
        const char* bytes;
    };
    // The "central type" rows vary only the sequence number, which moves the checksum across its
    // wrap. For 120 the sum is 2 + 50 + 56 + 1 + 49 + 50 + 48 + 1 = 257, whose low byte 1 is a
    // separator and is therefore sent as 3. For 200 the sum is 256 and the byte 0 is sent as it
    // is.
    const Case cases[] = {
        {"open bus", net_request::OpenBus{}, std::nullopt, 2, "02 30 31 01 32 01 31 01 34 38 30 30 01 96"},
        {"type enquiry frame of 0:5", net_request::GeneralMessage{0x40, hex("C0 05 05 BC 39")}, 1, 3,
         "02 32 37 01 33 01 31 01 30 01 30 01 30 01 40 01 43 30 30 35 30 35 42 43 33 39 01 D5"},
        {"RAM read of p5 at 0:5", net_request::GeneralMessage{0x40, hex("C0 05 30 35 BC 59")}, 1, 3,
         "02 32 37 01 33 01 31 01 30 01 30 01 30 01 40 01 43 30 30 35 33 30 33 35 42 43 35 39 01 3D"},
        {"central type, seq 1", net_request::CentralType{}, std::nullopt, 1, "02 32 38 01 31 01 9F"},
        {"central type, seq 120 (sum 257)", net_request::CentralType{}, std::nullopt, 120,
         "02 32 38 01 31 32 30 01 03"},
        {"central type, seq 200 (sum 256)", net_request::CentralType{}, std::nullopt, 200,
         "02 32 38 01 32 30 30 01 00"},
        {"central type, seq 255", net_request::CentralType{}, std::nullopt, 255, "02 32 38 01 32 35 35 01 0A"},
        {"central type, seq 0", net_request::CentralType{}, std::nullopt, 0, "02 32 38 01 30 01 9E"},
        {"bus status", net_request::BusStatus{}, std::nullopt, 1, "02 33 32 01 31 01 9A"},
        {"central address", net_request::CentralAddr{}, std::nullopt, 1, "02 33 35 01 31 01 9D"},
        {"RAM read of the central unit", net_request::ReadParam{MemType::Ram, kCentral, 5}, 1, 6,
         "02 32 31 01 36 01 31 01 30 01 36 30 01 35 01 9D"},
        {"RAM write of the central unit", net_request::WriteParam{MemType::Ram, kCentral, 5, 1234}, 1, 3,
         "02 32 32 01 33 01 31 01 30 01 36 30 01 35 01 31 32 33 34 01 66"},
        {"type enquiry through the gateway", net_request::TypeEnquiry{kCentral}, 1, 3,
         "02 32 36 01 33 01 31 01 30 01 36 30 01 69"},
    };
    for (const auto& c : cases) {
        auto built = build_msg(c.req, c.handle, c.seq);
        // The assertion must come before the dereference below, since a failed build holds no
        // bytes to compare.
        ASSERT_TRUE(built) << c.name;
        EXPECT_EQ(*built, hex(c.bytes)) << c.name;
    }
}

// Ties three per-command facts together: the code, whether a bus handle is needed, and the length
// of the reply. A new command has to agree on all of them, because the reader relies on the field
// count to find the end of a reply.
TEST(NetEnvelope, CommandCodesAndLayouts) {
    struct Case {
        NetRequest req;
        const char* code;
        bool handle;
        // Counts the sequence field too, so a parameter read has 3: sequence, value and T/F flag.
        std::size_t fields;
    };
    const Case cases[] = {
        {net_request::OpenBus{}, "01", false, 2},
        {net_request::ReadParam{MemType::Ram, {}, 0}, "21", true, 3},
        {net_request::WriteParam{MemType::Ram, {}, 0, 0}, "22", true, 2},
        {net_request::ReadParam{MemType::Eeprom, {}, 0}, "23", true, 3},
        {net_request::WriteParam{MemType::Eeprom, {}, 0, 0}, "24", true, 2},
        {net_request::TypeEnquiry{}, "26", true, 3},
        {net_request::GeneralMessage{}, "27", true, 3},
        {net_request::CentralType{}, "28", false, 3},
        {net_request::BusStatus{}, "32", false, 2},
        {net_request::CentralAddr{}, "35", false, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_code(c.req), c.code);
        EXPECT_EQ(carries_bus_handle(c.req), c.handle) << c.code;
        EXPECT_EQ(reply_field_count(c.req), c.fields) << c.code;
        // Without a bus handle exactly the handle-carrying layouts refuse to build.
        auto built = build_msg(c.req, std::nullopt, 9);
        // A command that carries no handle must still build here, otherwise nothing could be sent
        // before the bus is open.
        EXPECT_EQ(built.ok(), !c.handle) << c.code;
        if (!built) {
            EXPECT_EQ(debug_missing_bus_handle(built.error()), "MissingBusHError");
        }
    }
}

TEST(NetEnvelope, BusAddressesBecomeGroupAndStation) {
    EXPECT_EQ(gateway_unit(BusAddr::module(3, 17)), (GatewayUnit{3, 17}));
    EXPECT_EQ(gateway_unit(BusAddr::all_ungrouped()), (GatewayUnit{0, 0}));
    // The address of all modules is written as group 64, station 0, which keeps it apart from the
    // ungrouped broadcast at group 0, station 0.
    EXPECT_EQ(gateway_unit(BusAddr::all()), (GatewayUnit{64, 0}));
}

TEST(NetEnvelope, ChecksumNeverTakesTheEnvelopeBytes) {
    // No input gives 0, not 3: the replacement applies to the sums 1 and 2, not to 0.
    EXPECT_EQ(msg_checksum({}), 0);
    // The result is the low eight bits of the sum, with 1 and 2 replaced by 3 because those values
    // are the separator and the start byte. The sums 257, 258 and 259 therefore share one
    // checksum, and a receiver cannot tell them apart by it.
    const std::pair<Bytes, std::uint8_t> cases[] = {
        {Bytes{0xFF, 0x01}, 0x00},        // 256
        {Bytes{0xFF, 0x02}, 0x03},        // 257
        {Bytes{0xFF, 0x03}, 0x03},        // 258
        {Bytes{0xFF, 0x04}, 0x03},        // 259: itself
        {Bytes{0xFF, 0x05}, 0x04},        // 260
        {Bytes{0x01}, 0x03},              // 1
        {Bytes{0x02}, 0x03},              // 2
        {Bytes{0x10, 0x20, 0x30}, 0x60},  // no wrap
    };
    for (const auto& [bytes, sum] : cases) EXPECT_EQ(msg_checksum(bytes), sum);
    // A lone byte is refused although the sum of nothing is 0 as well: there must be at least one
    // byte in front of the checksum.
    EXPECT_FALSE(checksum_ok(Bytes{0x00}));
    EXPECT_TRUE(checksum_ok(Bytes{0x00, 0x00}));
    EXPECT_TRUE(checksum_ok(hex("02 32 38 01 31 01 9F")));
    EXPECT_FALSE(checksum_ok(hex("02 32 38 01 31 01 A0")));
}

TEST(NetEnvelope, ParsesTheWorkedReplies) {
    // The first field is the sequence number, here 2, and is not part of the result; the handle 7
    // is the second field.
    EXPECT_EQ(parse_reply<net_reply::OpenBus>(hex("02 32 01 37 01 6D")), net_reply::OpenBus{7});
    EXPECT_EQ(parse_reply<net_reply::OpenBus>(hex("02 32 01 31 01 67")), net_reply::OpenBus{1});
    EXPECT_EQ(parse_reply<net_reply::GeneralMessage>(hex("02 33 01 40 01 33 31 33 32 33 33 33 34 42 38 37 44 01 03")),
              (net_reply::GeneralMessage{0x40, hex("31 32 33 34 B8 7D")}));
    // Two separators in a row are an empty frame, which is valid. Parsing hands the flags 0x41
    // over as they are and does not turn them into an error.
    EXPECT_EQ(parse_reply<net_reply::GeneralMessage>(hex("02 33 01 41 01 01 79")),
              (net_reply::GeneralMessage{0x41, {}}));
    EXPECT_EQ(parse_reply<net_reply::BusStatus>(hex("02 31 01 30 31 30 31 01 F7")), net_reply::BusStatus{"0101"});
    EXPECT_EQ(parse_reply<net_reply::CentralAddr>(hex("02 31 01 36 30 01 30 01 CC")), (net_reply::CentralAddr{60, 0}));
    // The value is decimal text: 4660 is 0x1234.
    EXPECT_EQ(parse_reply<net_reply::ReadParam>(hex("02 36 01 34 36 36 30 01 46 01 51")),
              (net_reply::ReadParam{0x1234, false}));
    EXPECT_EQ(parse_reply<net_reply::CentralType>(hex("02 31 01 43 54 52 20 56 32 2E 31 32 2E 30 01 01 B6")),
              (net_reply::CentralType{"CTR V2.12.0", ""}));
}

TEST(NetEnvelope, RejectsMalformedReplies) {
    // Envelope-level rejections, checked on the two-field "32" layout.
    const Bytes good = envelope({field("1"), field("0000")});
    // Proves the unmodified envelope is accepted, so that each rejection below comes from the
    // change made to it.
    ASSERT_TRUE(parse_reply<net_reply::BusStatus>(good));
    Bytes off_by_one = good;
    off_by_one.back() = static_cast<std::uint8_t>(off_by_one.back() + 1);
    Bytes no_start = good;
    no_start[0] = 0x03;
    // The checksum is computed again over all bytes but the last. Without this the changed start
    // byte would also spoil the sum, and the start check would not be tested by itself.
    no_start.back() = msg_checksum(ByteSpan(no_start).first(no_start.size() - 1));
    Bytes no_last_separator{NET_STX, '1', NET_SOH, '0'};
    // The checksum is correct here (2 + 49 + 1 + 48 = 100), which leaves the absent separator as
    // the reason to reject.
    no_last_separator.push_back(msg_checksum(no_last_separator));
    const Bytes rejected[] = {
        Bytes{NET_STX, 0x02},                               // two bytes
        off_by_one,                                         // checksum off by one
        no_start,                                           // not starting with 0x02
        no_last_separator,                                  // no 0x01 before the checksum
        envelope({field("1")}),                             // one field fewer
        envelope({field("1"), field("0000"), field("X")}),  // one field more
    };
    for (const auto& r : rejected) EXPECT_FALSE(parse_reply<net_reply::BusStatus>(r)) << ::testing::PrintToString(r);
}

TEST(NetEnvelope, DecodesEachFieldKind) {
    using R = net_reply::ReadParam;
    struct Case {
        Bytes value;
        Bytes flag;
        std::optional<R> expected;
    };
    // Numbers may have a plus sign and leading zeros but must fit 16 bits, and the flag must be
    // exactly one upper-case T or F. An expected nullopt means that the whole reply is rejected,
    // not just the field.
    const Case cases[] = {
        {field("4660"), field("F"), R{4660, false}}, {field("+7"), field("T"), R{7, true}},
        {field("007"), field("F"), R{7, false}},     {field("65535"), field("F"), R{65535, false}},
        {field("65536"), field("F"), std::nullopt},  {field("-1"), field("F"), std::nullopt},
        {field(""), field("T"), std::nullopt},  // the value must decode even when silent
        {field("1"), field("t"), std::nullopt},      {field("1"), field("TT"), std::nullopt},
        {field("1"), field(""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_reply<R>(envelope({field("5"), c.value, c.flag})), c.expected)
            << ::testing::PrintToString(c.value) << " " << ::testing::PrintToString(c.flag);
    }
    // 8-bit numbers: 255 fits, 256 does not.
    EXPECT_EQ(parse_reply<net_reply::OpenBus>(envelope({field("1"), field("255")})), net_reply::OpenBus{255});
    EXPECT_FALSE(parse_reply<net_reply::OpenBus>(envelope({field("1"), field("256")})));
    // An empty number is rejected rather than read as 0.
    EXPECT_FALSE(parse_reply<net_reply::CentralAddr>(envelope({field("1"), field("60"), field("")})));

    // Texts: up to the first NUL, windows-1252, never failing.
    EXPECT_EQ(parse_reply<net_reply::TypeEnquiry>(envelope({field("1"), Bytes{'A', 'B', 0, 'C'}, field("F")})),
              (net_reply::TypeEnquiry{"AB", false}));
    // An empty text, unlike an empty number, is a valid value.
    EXPECT_EQ(parse_reply<net_reply::TypeEnquiry>(envelope({field("1"), Bytes{}, field("T")})),
              (net_reply::TypeEnquiry{"", true}));
    // The byte C4 is "Ä" in windows-1252 and comes out as the two UTF-8 bytes C3 84.
    EXPECT_EQ(parse_reply<net_reply::CentralType>(envelope({field("1"), Bytes{0xC4, 'x'}, Bytes{}})),
              (net_reply::CentralType{"\xC3\x84x", ""}));

    // Raw byte and hex bytes of "27": either case, an odd last digit, not hex rejects.
    using G = net_reply::GeneralMessage;
    EXPECT_EQ(parse_reply<G>(envelope({field("3"), Bytes{0x10}, field("ab0c")})), (G{0x10, hex("AB 0C")}));
    EXPECT_EQ(parse_reply<G>(envelope({field("3"), Bytes{0x00}, Bytes{}})), (G{0x00, {}}));
    // The digits pair up from the left, so the single C left over becomes 0C, not C0.
    EXPECT_EQ(parse_reply<G>(envelope({field("3"), Bytes{0x40}, field("ABC")})), (G{0x40, hex("AB 0C")}));
    EXPECT_FALSE(parse_reply<G>(envelope({field("3"), Bytes{0x40}, field("XY")})));
    // The flags field must be exactly one byte long; this line and the next try zero and two
    // bytes.
    EXPECT_FALSE(parse_reply<G>(envelope({field("3"), Bytes{}, field("00")})));
    EXPECT_FALSE(parse_reply<G>(envelope({field("3"), Bytes{0x40, 0x40}, field("00")})));

    // The sequence part is not looked at here.
    EXPECT_EQ(parse_reply<net_reply::BusStatus>(envelope({Bytes{}, field("0000")})), net_reply::BusStatus{"0000"});
}

namespace {

// If the bytes run out before the reader completes or fails, consumed stays 0 and steps holds at
// most Stale entries.
struct Fed {
    std::vector<ReplyReader::Step> steps;  // every step but More
    std::size_t consumed = 0;              // bytes fed up to the last step that ended the read
};

// Feeds bytes until the reader completes or fails.
Fed feed_all(ReplyReader& r, const Bytes& bytes) {
    Fed out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto s = r.feed(bytes[i]);
        if (s == ReplyReader::Step::More) continue;
        out.steps.push_back(s);
        // Stale does not end the read: the reader drops that reply and goes on to the next start
        // byte. Any other step reaching this point is final, and feeding stops so that the
        // following bytes stay unread.
        if (s != ReplyReader::Step::Stale) {
            out.consumed = i + 1;
            break;
        }
    }
    return out;
}

}  // namespace

TEST(NetReplyReader, SkipsJunkAndStaleRepliesAndStopsAtTheChecksum) {
    using S = ReplyReader::Step;
    const Bytes right = envelope({field("5"), field("0000")});
    const Bytes stale = envelope({field("4"), field("0000")});
    // None of these bytes is 0x02, so the first start byte in the stream belongs to the stale
    // reply.
    Bytes stream = hex("FF 00 41");
    stream.insert(stream.end(), stale.begin(), stale.end());
    stream.insert(stream.end(), right.begin(), right.end());
    stream.push_back(0x55);  // the start of whatever comes next

    // Waits for sequence number 5 in a reply of two fields.
    ReplyReader r(5, 2);
    auto fed = feed_all(r, stream);
    EXPECT_EQ(fed.steps, (std::vector<S>{S::Stale, S::Complete}));
    EXPECT_EQ(r.stale_seq(), 4);
    // The reply holds the matching envelope alone, without the junk or the stale bytes before it.
    EXPECT_EQ(r.reply(), right);
    EXPECT_EQ(fed.consumed, stream.size() - 1);  // the byte after the checksum is left
}

TEST(NetReplyReader, CutsExtraFieldsAndFailsOnStrayStartsAndBadSequenceFields) {
    using S = ReplyReader::Step;
    {
        // One field more than the layout: cut after the N-th 0x01, the next byte is the checksum.
        ReplyReader r(1, 2);
        // After the second 0x01 the reader takes 58 as the checksum and completes, leaving 01 AA
        // unread. It does not compare the sum itself.
        auto fed = feed_all(r, hex("02 31 01 30 30 30 30 01 58 01 AA"));
        EXPECT_EQ(fed.steps, std::vector<S>{S::Complete});
        EXPECT_EQ(r.reply(), hex("02 31 01 30 30 30 30 01 58"));
        // The true sum is 0xF5, not 0x58, so the cut reply is caught when it is parsed.
        EXPECT_FALSE(parse_reply<net_reply::BusStatus>(r.reply()));
    }
    const std::pair<const char*, S> failing[] = {
        {"02 31 02", S::StrayStart},        // a start inside the sequence field
        {"02 31 01 30 02", S::StrayStart},  // a start inside a value
        {"02 01", S::BadSeq},               // an empty sequence field
        {"02 32 35 36 01", S::BadSeq},      // 256
        {"02 2D 31 01", S::BadSeq},         // -1
    };
    for (const auto& [bytes, step] : failing) {
        ReplyReader r(1, 2);
        EXPECT_EQ(feed_all(r, hex(bytes)).steps, std::vector<S>{step}) << bytes;
    }
    {
        // A sequence field with a plus sign and leading zeros still matches.
        ReplyReader r(7, 2);
        // The text "+07" is compared as the number 7. The final 33 is not the real sum (0xC6), yet
        // the read completes, as checking it is left to parse_reply.
        EXPECT_EQ(feed_all(r, hex("02 2B 30 37 01 30 01 33")).steps, std::vector<S>{S::Complete});
    }
    {
        // A sequence field that never ends is cut off rather than collected without bound.
        ReplyReader r(1, 2);
        Bytes endless{NET_STX};
        // Growing the vector keeps the start byte and fills the rest with "0" digits. No 0x01
        // follows, so only the length limit can stop the read.
        endless.resize(MAX_NET_REPLY + 10, '0');
        EXPECT_EQ(feed_all(r, endless).steps, std::vector<S>{S::TooLong});
    }
}
