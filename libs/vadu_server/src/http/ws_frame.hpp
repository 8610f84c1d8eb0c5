#pragma once
// The WebSocket frame layer of the agent socket (RFC 6455, server side), free of sockets so
// that the tests and the fuzz target drive it directly.
//
// Client frames must be masked; control frames carry at most 125 bytes and are never
// fragmented; no extension is ever negotiated, so the reserved bits must be clear. A frame
// payload above 65,536 bytes is refused from its header alone, before its payload is read.
// The decoder reports every frame as it stands and does not join fragments: the first frame
// of a fragmented message and every continuation frame come out as Continuation, whose
// payload the session drops. A complete text frame must hold valid UTF-8.
//
// Server frames are never masked and never fragmented.
//
// Not Beast's WebSocket stream: it joins fragments and answers pings itself; here one writer sends every frame.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/fields.hpp>

namespace vadu_server::http::ws {

inline constexpr std::size_t MAX_FRAME_PAYLOAD = 65'536;
inline constexpr std::size_t MAX_CONTROL_PAYLOAD = 125;
inline constexpr std::string_view SIZE_LIMIT_TEXT = "payload reached size limit";

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// The code and text of a close frame.
struct CloseReason {
    std::uint16_t code = 1000;
    std::string text;
    friend bool operator==(const CloseReason&, const CloseReason&) = default;
};

// One frame from the client, unmasked.
struct Message {
    enum class Kind : std::uint8_t { Text, Binary, Continuation, Ping, Pong, Close };
    Kind kind = Kind::Text;
    std::string payload;               // Text, Binary, Ping, Pong (Continuation: empty)
    std::optional<CloseReason> close;  // Close: none when the client gave no code
};

// The client broke the protocol; the text says how.
struct ProtocolError {
    std::string text;
};

struct NeedMore {};

using DecodeStep = std::variant<NeedMore, Message, ProtocolError>;

class FrameDecoder {
public:
    // Decodes the first frame of `bytes`. On a Message, `consumed` is the frame's size;
    // otherwise 0. After a ProtocolError the decoder is spent and repeats that error.
    DecodeStep decode(std::span<const std::uint8_t> bytes, std::size_t& consumed);

private:
    bool in_fragment_ = false;  // a data frame without FIN came and its final frame has not
    std::optional<std::string> failed_;
};

// A server frame: FIN set, unmasked.
std::string encode_frame(Opcode opcode, std::string_view payload);
// A close frame with the reason, or with an empty payload when there is none. A reason text
// that would not fit a control frame is cut at a character boundary.
std::string encode_close(const std::optional<CloseReason>& reason);

// --- Opening handshake --------------------------------------------------------------------

// nullopt when the request headers make a WebSocket upgrade; otherwise the reason phrase of
// the 400 answer, checked in this order: "No WebSocket Upgrade header found",
// "No Connection upgrade", "WebSocket version header is required",
// "Unsupported WebSocket version", "Handshake error" (missing key, or one that is not the
// base64 of 16 bytes).
std::optional<std::string_view> check_upgrade(const boost::beast::http::fields& headers);

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string accept_key(std::string_view key);

}  // namespace vadu_server::http::ws
