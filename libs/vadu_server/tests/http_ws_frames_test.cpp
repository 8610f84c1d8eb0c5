// Frames that break the WebSocket protocol, sent over raw sockets to the agent socket, and
// the frame decoder itself on the same cases. Each broken frame ends its own connection with
// an error record and a close frame without code; other connections are served on.

#include <ostream>

#include <gtest/gtest.h>

#include "http_test_client.hpp"
#include "http_ws_client.hpp"
#include "logging/log.hpp"
#include "http/ws_frame.hpp"

namespace {

using namespace http_test;
using namespace std::chrono_literals;
using logging::LogCapture;
using ws_client::Client;
using ws_client::frame_bytes;

// Log target of the session's records; capturing by it keeps records from other parts of the
// server out of the comparison.
constexpr std::string_view kWs = "vadu_server::ws";

// One row of the table: `bytes` goes out unchanged, `name` only labels a failed check, and `error`
// has to match the logged text in full.
struct BrokenCase {
    const char* name;
    std::string bytes;
    const char* error;  // after "Ws recieved error: "
};

// The arguments of frame_bytes after the payload are the final flag, the mask flag and a declared
// length that may differ from what is sent, so each case can break one rule. With 1ull << 40 the
// header promises a terabyte and nothing follows, so the refusal has to come from the header. The
// reserved-bit case is written out by hand: 0xC1 is the final flag 0x80, the reserved bit 0x40 and
// the text opcode 1. It needs the explicit size of 6 because it contains zero bytes.
std::vector<BrokenCase> broken_cases() {
    return {
        {"unmasked text frame", frame_bytes(ws_client::Text, R"({"type":"setActive","active":true})", true, false),
         "received an unmasked frame from the client"},
        {"payload one byte over the limit", frame_bytes(ws_client::Text, std::string(65'537, ' ')),
         "payload reached size limit"},
        {"oversized length, payload never sent", frame_bytes(ws_client::Binary, "", true, true, 1ull << 40),
         "payload reached size limit"},
        {"ping over 125 bytes", frame_bytes(ws_client::Ping, std::string(126, 'p')),
         "control frame with a payload of 126 bytes (at most 125)"},
        {"fragmented close", frame_bytes(ws_client::Close, "", false), "fragmented control frame"},
        {"invalid UTF-8 in a text frame", frame_bytes(ws_client::Text, "{\"type\":\"\xC3\x28\"}"),
         "text frame is not valid UTF-8"},
        {"overlong UTF-8 in a text frame", frame_bytes(ws_client::Text, "\xC0\xAF"), "text frame is not valid UTF-8"},
        {"surrogate in a text frame", frame_bytes(ws_client::Text, "\xED\xA0\x80"), "text frame is not valid UTF-8"},
        {"reserved bit", std::string("\xC1\x80\x00\x00\x00\x00", 6),
         "reserved bits are set, but no extension was negotiated"},
        {"unknown opcode", frame_bytes(3, "x"), "unknown opcode 3"},
        {"continuation without a message", frame_bytes(ws_client::Continuation, "x"),
         "continuation frame without a message to continue"},
        {"new message inside a fragmented one",
         frame_bytes(ws_client::Text, "{", false) + frame_bytes(ws_client::Text, "}"),
         "new message started before the fragmented one ended"},
        {"close with a one-byte payload", frame_bytes(ws_client::Close, "x"), "close frame with a one-byte payload"},
        {"close with a reserved code", frame_bytes(ws_client::Close, ws_client::close_payload(1005, "")),
         "invalid close code 1005"},
    };
}

TEST(HttpWsFrames, BrokenFramesEndTheirConnectionOnly) {
    const auto& s = guarded_server();
    // Stays open through all cases and uses the same handle as the broken connections, so an error
    // that ended more than its own session would show here.
    Client bystander(s.port);
    ASSERT_TRUE(bystander.open("/serial/COM60/agent"));
    for (const auto& c : broken_cases()) {
        // A new capture for each case, so that the records of one case don't count in the next.
        LogCapture capture;
        Client client(s.port);
        ASSERT_TRUE(client.open("/serial/COM60/agent")) << c.name;
        client.send_raw(c.bytes);
        auto close = client.next_data(5s);
        ASSERT_TRUE(close) << c.name;
        EXPECT_EQ(close->opcode, ws_client::Close) << c.name;
        // A close code would take two payload bytes; an empty payload means that none was sent.
        EXPECT_TRUE(close->payload.empty()) << c.name;
        EXPECT_TRUE(client.closed_within(5s)) << c.name;
        std::vector<std::string> errors;
        for (const auto& e : capture.entries(kWs)) {
            if (e.level == logging::Level::Error) errors.push_back(e.message);
        }
        // The whole list is compared: a missing error fails, and so does a second one for the same
        // frame.
        EXPECT_EQ(errors, std::vector<std::string>{std::string("Ws recieved error: ") + c.error}) << c.name;
        // The other connection is still served.
        EXPECT_TRUE(bystander.sync(c.name)) << c.name;
    }
    Client after(s.port);
    EXPECT_TRUE(after.open("/serial/COM60/agent"));
    EXPECT_TRUE(after.sync());
}

TEST(HttpWsFrames, FragmentsAreDroppedAndTheSessionGoesOn) {
    const auto& s = guarded_server();
    LogCapture capture;
    Client c(s.port);
    ASSERT_TRUE(c.open("/serial/COM61/agent"));
    // A text message in three frames with a ping between them, then a binary one in two.
    c.send_raw(frame_bytes(ws_client::Text, R"({"type":"set)", false));
    c.send_raw(frame_bytes(ws_client::Continuation, R"(Active","act)", false));
    // A control frame may come between the fragments of a message; it must neither end the message
    // nor be counted as a fragment.
    c.send_raw(frame_bytes(ws_client::Ping, "between"));
    c.send_raw(frame_bytes(ws_client::Continuation, R"(ive":true})", true));
    c.send_raw(frame_bytes(ws_client::Binary, "ab", false));
    c.send_raw(frame_bytes(ws_client::Continuation, "cd", true));
    ASSERT_TRUE(c.sync());
    // Three text fragments and two binary ones; the ping is not among them. The counts are read
    // after sync, when the session has dealt with the frames sent before.
    EXPECT_EQ(capture.count("No support for continuation frames"), 5u);
    // Joined, the fragments would be a valid setActive, which a session that has not authenticated
    // logs with this text.
    EXPECT_EQ(capture.count("Unauthenticated request"), 0u);  // the message was never read
    EXPECT_EQ(capture.count("Ws recieved error"), 0u);
    // A payload of exactly the limit is taken.
    c.send_raw(frame_bytes(ws_client::Text, std::string(65'536, ' ')));
    ASSERT_TRUE(c.sync());
    // The 65,536 spaces pass the decoder and reach the JSON reader, which finds no value in them;
    // this record proves that the message was not dropped on the way.
    EXPECT_EQ(capture.count("Invalid request: EOF while parsing a value"), 1u);
    EXPECT_EQ(capture.count("Ws recieved error"), 0u);
    // A control frame of exactly 125 bytes too.
    c.send(ws_client::Ping, std::string(125, 'x'));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(capture.count("Ws recieved error"), 0u);
}

TEST(HttpWsFrames, ClosingTheSocketWithoutACloseFrameEndsTheSession) {
    const auto& s = guarded_server();
    {
        Client c(s.port);
        ASSERT_TRUE(c.open("/serial/COM62/agent"));
        // 0x81 is a final text frame, 0x85 announces a mask and five payload bytes, and 0x01 is
        // the first of the four mask bytes. Of 11 bytes only 3 arrive, so the session is waiting
        // for the rest when the client goes out of scope.
        c.send_raw(std::string("\x81\x85\x01", 3));  // half a frame, then the end
    }
    Client next(s.port);
    ASSERT_TRUE(next.open("/serial/COM62/agent"));
    EXPECT_TRUE(next.sync());
}

// --- The decoder on its own -------------------------------------------------------------------------

namespace wsf = vadu_server::http::ws;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(WsFrameDecoder, DecodesEachFrameAsItStands) {
    wsf::FrameDecoder d;
    const std::string stream =
        frame_bytes(ws_client::Text, "h\xC3\xA9") + frame_bytes(ws_client::Ping, "") +
        frame_bytes(ws_client::Binary, "\x00\x01") + frame_bytes(ws_client::Text, std::string(300, 'a')) +
        frame_bytes(ws_client::Close, ws_client::close_payload(1000, "ok")) + frame_bytes(ws_client::Close, "");
    const auto bytes = bytes_of(stream);
    // Only a view: `bytes` has to outlive the loop.
    std::span<const std::uint8_t> rest(bytes);
    std::vector<wsf::Message> got;
    while (!rest.empty()) {
        std::size_t used = 0;
        auto step = d.decode(rest, used);
        // Has to stop the test: a step that asks for more consumes nothing, so the loop would not
        // advance, and std::get would throw.
        ASSERT_TRUE(std::holds_alternative<wsf::Message>(step));
        got.push_back(std::get<wsf::Message>(step));
        rest = rest.subspan(used);
    }
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].kind, wsf::Message::Kind::Text);
    EXPECT_EQ(got[0].payload, "h\xC3\xA9");
    EXPECT_EQ(got[1].kind, wsf::Message::Kind::Ping);
    EXPECT_EQ(got[2].kind, wsf::Message::Kind::Binary);
    // 300 bytes don't fit the 7-bit length, so this frame covers the 16-bit one.
    EXPECT_EQ(got[3].payload, std::string(300, 'a'));
    ASSERT_TRUE(got[4].close);
    EXPECT_EQ(*got[4].close, (wsf::CloseReason{1000, "ok"}));
    EXPECT_EQ(got[5].kind, wsf::Message::Kind::Close);
    // A close frame without payload is valid and differs from one with a code: the kind is Close,
    // but there is no reason.
    EXPECT_FALSE(got[5].close);
}

TEST(WsFrameDecoder, WaitsForWholeFramesAndRefusesOversizeFromTheHeader) {
    // Every prefix of a valid frame asks for more and consumes nothing.
    const auto ok = bytes_of(frame_bytes(ws_client::Text, std::string(200, 'z')));
    // The frame has 2 header bytes, 2 of extended length, 4 of mask and 200 of payload, so the
    // cuts at 0 to 207 fall inside each of these parts.
    for (std::size_t n = 0; n < ok.size(); ++n) {
        wsf::FrameDecoder d;
        // Starts at 1 so that a decoder that leaves it untouched fails the check for 0.
        std::size_t used = 1;
        EXPECT_TRUE(std::holds_alternative<wsf::NeedMore>(d.decode(std::span(ok).first(n), used))) << n;
        EXPECT_EQ(used, 0u);
    }
    // A header declaring more than the limit fails before any payload is there.
    const auto big = bytes_of(frame_bytes(ws_client::Text, "", true, true, 65'537));
    // One decoder for both calls below, since the second checks that the error is remembered.
    wsf::FrameDecoder d;
    std::size_t used = 0;
    // 65,537 is too large for a 16-bit length, so the header takes 2 + 8 bytes; the first 10 end
    // right before the mask.
    auto step = d.decode(std::span(big).first(10), used);
    ASSERT_TRUE(std::holds_alternative<wsf::ProtocolError>(step));
    EXPECT_EQ(std::get<wsf::ProtocolError>(step).text, wsf::SIZE_LIMIT_TEXT);
    // And stays failed.
    EXPECT_TRUE(std::holds_alternative<wsf::ProtocolError>(d.decode(bytes_of(frame_bytes(ws_client::Ping, "")), used)));
}

TEST(WsFrameEncoder, ServerFramesAreFinalAndUnmasked) {
    EXPECT_EQ(wsf::encode_frame(wsf::Opcode::Ping, ""), std::string("\x89\x00", 2));
    EXPECT_EQ(wsf::encode_frame(wsf::Opcode::Text, "hi"), "\x81\x02hi");
    const std::string mid = wsf::encode_frame(wsf::Opcode::Text, std::string(300, 'a'));
    // 0x7E (126) says that a 16-bit length follows: 0x012C is 300. The mask bit 0x80 is not set in
    // the second byte.
    EXPECT_EQ(mid.substr(0, 4), std::string("\x81\x7E\x01\x2C", 4));
    const std::string big = wsf::encode_frame(wsf::Opcode::Text, std::string(70'000, 'a'));
    // 0x7F (127) says that a 64-bit length follows: 0x11170 is 70,000.
    EXPECT_EQ(big.substr(0, 10), std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    EXPECT_EQ(wsf::encode_close(std::nullopt), std::string("\x88\x00", 2));
    // Five payload bytes: the code 1000 as 0x03E8, high byte first, and three letters. The literal
    // is split because "b" is a hex digit and would be read as part of the escape \xE8.
    EXPECT_EQ(wsf::encode_close(wsf::CloseReason{1000, "bye"}), std::string("\x88\x05\x03\xE8"
                                                                            "bye",
                                                                            7));
    // A reason too long for a control frame is cut at a character boundary.
    const std::string cut = wsf::encode_close(wsf::CloseReason{1000, std::string(122, 'a') + "\xC3\xA9"});
    // Code and reason would take 2 + 124 = 126 bytes, one over the limit. Cutting just one byte
    // would leave half of the two-byte character, so both go: 2 header bytes, 2 of code, 122
    // letters.
    EXPECT_EQ(cut.size(), 2u + 2u + 122u);
}

// The accept value is derived from the client's key alone, so a fixed pair is enough to check it.
TEST(WsHandshake, AcceptKeyOfTheSampleRequest) {
    EXPECT_EQ(wsf::accept_key(ws_client::SAMPLE_KEY), ws_client::SAMPLE_ACCEPT);
}

}  // namespace
