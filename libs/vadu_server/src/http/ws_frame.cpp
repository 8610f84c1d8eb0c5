/*
 * Reads client WebSocket frames from a byte buffer, writes unmasked server frames, and checks and
 * answers the opening handshake. The decoder takes at most one frame per call and reports in
 * `consumed` how many bytes the caller is to drop before the next call. Between calls it remembers
 * whether a fragmented message is open and the first protocol error, which later calls return
 * again. Fragments are checked for order but not joined. The encoders and handshake functions keep
 * no state.
 */
#include "http/ws_frame.hpp"

#include <array>

#include <fmt/format.h>
#include <nettle/sha1.h>

#include "text/text.hpp"
#include "text/base64.hpp"

namespace vadu_server::http::ws {

namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool is_control(std::uint8_t opcode) noexcept { return (opcode & 0x8) != 0; }

// The gaps, 0x3 to 0x7 and 0xB to 0xF, are opcodes the protocol reserves.
bool known_opcode(std::uint8_t opcode) noexcept { return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA); }

// Close codes a peer may send (RFC 6455 7.4): the defined ones that are not reserved for
// local use, and the ranges for libraries and applications.
bool valid_close_code(std::uint16_t code) noexcept {
    if (code >= 3000 && code <= 4999) return true;
    if (code < 1000 || code > 1014) return false;
    return code != 1004 && code != 1005 && code != 1006;
}

}  // namespace

// `bytes` must begin at a frame boundary. On NeedMore `consumed` stays zero, so the caller keeps
// the bytes and calls again with more behind them; the header is then parsed afresh. For that
// reason in_fragment_ changes only once the whole frame is there, or a retry would judge the same
// frame against its own effect.
DecodeStep FrameDecoder::decode(std::span<const std::uint8_t> bytes, std::size_t& consumed) {
    consumed = 0;
    // Keeps a copy of the text, so the failure is final: later calls stop at the check below
    // whatever bytes they bring.
    auto fail = [&](std::string text) -> DecodeStep {
        failed_ = text;
        return ProtocolError{std::move(text)};
    };
    if (failed_) return ProtocolError{*failed_};
    if (bytes.size() < 2) return NeedMore{};

    const std::uint8_t b0 = bytes[0];
    const std::uint8_t b1 = bytes[1];
    const bool fin = (b0 & 0x80) != 0;
    const std::uint8_t opcode = b0 & 0x0F;
    if ((b0 & 0x70) != 0) return fail("reserved bits are set, but no extension was negotiated");
    if (!known_opcode(opcode)) return fail(fmt::format("unknown opcode {}", opcode));
    if ((b1 & 0x80) == 0) return fail("received an unmasked frame from the client");

    std::size_t header = 2;
    // Up to 125 this is the length itself; 126 announces a 16-bit and 127 a 64-bit big-endian
    // length. With 126 followed by 0x01 0x00 the payload has 256 bytes and the header 4.
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) {
        if (bytes.size() < 4) return NeedMore{};
        length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (bytes.size() < 10) return NeedMore{};
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
        header = 10;
    }
    if (is_control(opcode)) {
        if (!fin) return fail("fragmented control frame");
        if (length > MAX_CONTROL_PAYLOAD) {
            return fail(fmt::format("control frame with a payload of {} bytes (at most 125)", length));
        }
    }
    // Judged from the header alone, so an oversized frame fails before its payload has arrived and
    // before its length enters the size sum below.
    if (length > MAX_FRAME_PAYLOAD) return fail(std::string(SIZE_LIMIT_TEXT));

    // The frame's sequence before its payload is looked at.
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Continuation:
            if (!in_fragment_) return fail("continuation frame without a message to continue");
            break;
        case Opcode::Text:
        case Opcode::Binary:
            if (in_fragment_) return fail("new message started before the fragmented one ended");
            break;
        default:
            break;
    }

    // The 4 is the masking key, present because unmasked frames were refused above. A five-byte
    // text takes 2 + 4 + 5 = 11 bytes.
    const std::size_t size = header + 4 + static_cast<std::size_t>(length);
    if (bytes.size() < size) return NeedMore{};
    const std::array<std::uint8_t, 4> mask{bytes[header], bytes[header + 1], bytes[header + 2], bytes[header + 3]};
    const auto body = bytes.subspan(header + 4, static_cast<std::size_t>(length));
    auto unmasked = [&] {
        std::string out(body.size(), '\0');
        // The key repeats every four bytes, so payload byte 5 is combined with mask[1].
        for (std::size_t i = 0; i < body.size(); ++i) out[i] = static_cast<char>(body[i] ^ mask[i & 3]);
        return out;
    };

    Message m;
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Continuation:
            // Control frames leave the flag alone, so a ping may arrive between the fragments of a
            // message.
            if (fin) in_fragment_ = false;
            m.kind = Message::Kind::Continuation;
            break;
        case Opcode::Text:
        case Opcode::Binary:
            if (!fin) {
                in_fragment_ = true;
                // The opening fragment is reported like the later ones, as a Continuation without
                // payload.
                m.kind = Message::Kind::Continuation;
            } else if (static_cast<Opcode>(opcode) == Opcode::Binary) {
                // Reported by kind alone; the payload is not copied out.
                m.kind = Message::Kind::Binary;
            } else {
                m.kind = Message::Kind::Text;
                m.payload = unmasked();
                if (!text::is_valid_utf8(m.payload)) return fail("text frame is not valid UTF-8");
            }
            break;
        case Opcode::Ping:
        case Opcode::Pong:
            m.kind = static_cast<Opcode>(opcode) == Opcode::Ping ? Message::Kind::Ping : Message::Kind::Pong;
            m.payload = unmasked();
            break;
        case Opcode::Close: {
            m.kind = Message::Kind::Close;
            const std::string payload = unmasked();
            // A close payload is either empty or starts with a two-byte code, so a single byte
            // cannot be valid.
            if (payload.size() == 1) return fail("close frame with a one-byte payload");
            if (payload.size() >= 2) {
                // Big-endian: 0x03 0xE8 is 1000. The unsigned casts keep a byte such as 0xE8 from
                // being sign-extended into the high bits.
                const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                             static_cast<unsigned char>(payload[1]));
                if (!valid_close_code(code)) return fail(fmt::format("invalid close code {}", code));
                std::string text = payload.substr(2);
                if (!text::is_valid_utf8(text)) return fail("close reason is not valid UTF-8");
                m.close = CloseReason{code, std::move(text)};
            }
            break;
        }
    }
    consumed = size;
    return m;
}

// The final bit is set on each frame, so a message is never split, and the mask bit stays clear,
// as the protocol requires of a server. The reserve covers the longest header, 2 + 8 bytes.
// Control payloads are not checked here: the caller must keep them within the limit.
std::string encode_frame(Opcode opcode, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 10);
    out += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
    const std::uint64_t n = payload.size();
    // The shortest length form that fits is used: 125 goes in the second byte, 300 becomes 126, 1,
    // 44, and 65536 takes the eight-byte form.
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>((n >> 8) & 0xFF);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out.append(payload);
    return out;
}

// Without a reason the frame has an empty payload; otherwise the code comes first, high byte
// first, then the text, shortened if the two together would exceed the control frame limit.
std::string encode_close(const std::optional<CloseReason>& reason) {
    if (!reason) return encode_frame(Opcode::Close, {});
    std::string payload;
    payload += static_cast<char>(reason->code >> 8);
    payload += static_cast<char>(reason->code & 0xFF);
    std::string_view text = reason->text;
    if (text.size() > MAX_CONTROL_PAYLOAD - 2) {
        // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut lies
        // inside a character, so it moves back to that character's first byte: the peer gets a
        // slightly shorter reason rather than a broken one.
        std::size_t cut = MAX_CONTROL_PAYLOAD - 2;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    payload.append(text);
    return encode_frame(Opcode::Close, payload);
}

// --- Opening handshake ------------------------------------------------------------------------

namespace {

namespace bh = boost::beast::http;

// Whether any of the header's lines lists `token` (comma-separated, any letter case).
bool lists_token(const bh::fields& headers, bh::field name, std::string_view token) {
    auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) {
        std::string_view rest(it->value().data(), it->value().size());
        // Whole items are compared: "keep-alive, Upgrade" matches "upgrade" at its second item,
        // while "upgrade-x" does not match.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view item = text::trim_blanks(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            if (text::ascii_iequals(item, token)) return true;
        }
    }
    return false;
}

}  // namespace

// No value means the headers pass; otherwise the text names the first check that failed. The
// request method is not looked at here.
std::optional<std::string_view> check_upgrade(const bh::fields& headers) {
    if (!lists_token(headers, bh::field::upgrade, "websocket")) return "No WebSocket Upgrade header found";
    if (!lists_token(headers, bh::field::connection, "upgrade")) return "No Connection upgrade";
    const auto version = headers.find(bh::field::sec_websocket_version);
    if (version == headers.end()) return "WebSocket version header is required";
    if (version->value() != "13") return "Unsupported WebSocket version";
    const auto key = headers.find(bh::field::sec_websocket_key);
    if (key == headers.end()) return "Handshake error";
    // Decoded only to check that the key stands for 16 bytes; accept_key hashes the header's text,
    // not these bytes.
    const auto decoded = text::base64_decode_strict(std::string_view(key->value().data(), key->value().size()));
    if (!decoded || decoded->size() != 16) return "Handshake error";
    return std::nullopt;
}

// Hashes the key text followed by the fixed GUID, in that order, and encodes the 20-byte digest as
// 28 base64 characters. The key is used exactly as given, so any stray blank would change the
// result and the client would reject the handshake.
std::string accept_key(std::string_view key) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
    sha1_update(&ctx, kAcceptGuid.size(), reinterpret_cast<const std::uint8_t*>(kAcceptGuid.data()));
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
    sha1_digest(&ctx, digest.size(), digest.data());
    return text::base64_encode(digest);
}

}  // namespace vadu_server::http::ws
