#pragma once
// The VADUnet envelope: 0x02, fields each closed by 0x01, and one checksum byte.
//
// Request fields: the command code ("01", "27", ...), the sequence number, the bus handle
// (for the commands that carry one), then the arguments. Reply fields: the sequence number of
// the request answered, then the values. There is no length field and no escaping: no field
// ever holds 0x01 or 0x02. Numbers travel as decimal text, frames as capital hexadecimal text,
// texts in windows-1252.
//
// Everything here is pure: building requests, checking and splitting replies, and the
// incremental reader that picks one reply out of the byte stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/result.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu {

inline constexpr std::uint8_t NET_STX = 0x02;  // starts a message
inline constexpr std::uint8_t NET_SOH = 0x01;  // closes every field

// The flags byte of a general message: a reply wanted, or not.
inline constexpr std::uint8_t GEN_MSG_REPLY_WANTED = 0x40;
inline constexpr std::uint8_t GEN_MSG_NO_REPLY = 0x41;

// The group and station fields of a bus address: Module(g, s) gives g, s; AllUngrouped 0, 0;
// All 64, 0.
struct GatewayUnit {
    std::uint8_t group = 0;
    std::uint8_t station = 0;
    friend bool operator==(const GatewayUnit&, const GatewayUnit&) = default;
};
GatewayUnit gateway_unit(const BusAddr& addr) noexcept;

// --- Reply layouts, one type per command; FIELDS counts the sequence number too ---

namespace net_reply {
struct OpenBus {  // "01"
    static constexpr std::size_t FIELDS = 2;
    std::uint8_t bus_handle = 0;
    friend bool operator==(const OpenBus&, const OpenBus&) = default;
};
struct ReadParam {  // "21", "23"
    static constexpr std::size_t FIELDS = 3;
    std::uint16_t value = 0;
    bool silent = false;
    friend bool operator==(const ReadParam&, const ReadParam&) = default;
};
struct WriteParam {  // "22", "24"
    static constexpr std::size_t FIELDS = 2;
    bool silent = false;
    friend bool operator==(const WriteParam&, const WriteParam&) = default;
};
struct TypeEnquiry {  // "26"
    static constexpr std::size_t FIELDS = 3;
    std::string text;
    bool silent = false;
    friend bool operator==(const TypeEnquiry&, const TypeEnquiry&) = default;
};
struct GeneralMessage {  // "27"
    static constexpr std::size_t FIELDS = 3;
    std::uint8_t flags = 0;
    Bytes frame;
    friend bool operator==(const GeneralMessage&, const GeneralMessage&) = default;
};
struct CentralType {  // "28"
    static constexpr std::size_t FIELDS = 3;
    std::string text;
    std::string second_text;
    friend bool operator==(const CentralType&, const CentralType&) = default;
};
struct BusStatus {  // "32"
    static constexpr std::size_t FIELDS = 2;
    std::string status;
    friend bool operator==(const BusStatus&, const BusStatus&) = default;
};
struct CentralAddr {  // "35": station first, then group
    static constexpr std::size_t FIELDS = 3;
    std::uint8_t station = 0;
    std::uint8_t group = 0;
    friend bool operator==(const CentralAddr&, const CentralAddr&) = default;
};
}  // namespace net_reply

// --- Requests, one type per command, each with the layout of its reply and whether it
// carries the bus handle ---

namespace net_request {
// "01": opens the bus and yields the bus handle; carries 1 and 4800.
struct OpenBus {
    using Reply = net_reply::OpenBus;
    static constexpr bool BUS_HANDLE = false;
};
// "21" (RAM) / "23" (EEPROM): reads a parameter of the unit at (group, station).
struct ReadParam {
    using Reply = net_reply::ReadParam;
    static constexpr bool BUS_HANDLE = true;
    MemType mem_type = MemType::Ram;
    GatewayUnit unit;
    std::uint16_t param = 0;
};
// "22" (RAM) / "24" (EEPROM): writes a parameter of the unit at (group, station).
struct WriteParam {
    using Reply = net_reply::WriteParam;
    static constexpr bool BUS_HANDLE = true;
    MemType mem_type = MemType::Ram;
    GatewayUnit unit;
    std::uint16_t param = 0;
    std::uint16_t value = 0;
};
// "26": a type enquiry of the unit at (group, station) through the gateway.
struct TypeEnquiry {
    using Reply = net_reply::TypeEnquiry;
    static constexpr bool BUS_HANDLE = true;
    GatewayUnit unit;
};
// "27": one bus frame; flags GEN_MSG_REPLY_WANTED or GEN_MSG_NO_REPLY.
struct GeneralMessage {
    using Reply = net_reply::GeneralMessage;
    static constexpr bool BUS_HANDLE = true;
    std::uint8_t flags = GEN_MSG_REPLY_WANTED;
    Bytes frame;
};
// "28": the central unit's own type enquiry.
struct CentralType {
    using Reply = net_reply::CentralType;
    static constexpr bool BUS_HANDLE = false;
};
// "32": the bus status.
struct BusStatus {
    using Reply = net_reply::BusStatus;
    static constexpr bool BUS_HANDLE = false;
};
// "35": the central unit's own bus address.
struct CentralAddr {
    using Reply = net_reply::CentralAddr;
    static constexpr bool BUS_HANDLE = false;
};
}  // namespace net_request

using NetRequest = std::variant<net_request::OpenBus, net_request::ReadParam, net_request::WriteParam,
                                net_request::TypeEnquiry, net_request::GeneralMessage, net_request::CentralType,
                                net_request::BusStatus, net_request::CentralAddr>;

// "01", "21", ..., "35".
std::string_view command_code(const NetRequest& req) noexcept;
// Whether the request's layout carries the bus handle ("21" to "24", "26", "27").
bool carries_bus_handle(const NetRequest& req) noexcept;
// The number of reply fields, the sequence number included.
std::size_t reply_field_count(const NetRequest& req) noexcept;

// Building a request that carries a bus handle while the connection holds none.
struct MissingBusHError {
    friend bool operator==(const MissingBusHError&, const MissingBusHError&) = default;
};
std::string_view debug_missing_bus_handle(MissingBusHError) noexcept;  // "MissingBusHError"

// The sum of the bytes modulo 256; 3 in place of 1 and 2 (0 for no bytes).
std::uint8_t msg_checksum(ByteSpan bytes) noexcept;
// At least 2 bytes, and the last one is the checksum of the others.
bool checksum_ok(ByteSpan message) noexcept;

// The envelope of a request with its sequence number and the connection's bus handle.
errors::Result<Bytes, MissingBusHError> build_msg(const NetRequest& req, std::optional<std::uint8_t> bus_handle,
                                                  std::uint8_t seq);

// Checks a raw reply (from its 0x02 to its checksum byte) and splits it into exactly `fields`
// parts, the sequence number first; none when the checksum is wrong, the message is not
// longer than 2 bytes, does not start with 0x02, has no 0x01 before its checksum, or splits
// into another number of parts. The parts view `raw`.
std::optional<std::vector<ByteSpan>> split_reply(ByteSpan raw, std::size_t fields);

// Accepts a raw reply of the layout and decodes its values; none when it is rejected. The
// sequence-number part is not examined. Defined for the layouts above.
template <class Reply>
std::optional<Reply> parse_reply(ByteSpan raw);

// The field decoders of replies.
std::optional<bool> decode_flag(ByteSpan field) noexcept;              // exactly "T" or "F"
std::optional<std::uint8_t> decode_raw_byte(ByteSpan field) noexcept;  // exactly one byte

// The longest reply the reader collects; a peer that sends more without finishing its reply
// is answered as a protocol error rather than with unbounded memory.
inline constexpr std::size_t MAX_NET_REPLY = 65536;

// Picks the reply to one request out of the incoming bytes, one byte at a time: discards
// bytes up to a 0x02, reads the sequence field, drops replies to other sequence numbers and
// collects the matching reply up to its `fields`-th 0x01 and the one byte after it.
class ReplyReader {
public:
    enum class Step : std::uint8_t {
        More,        // keep feeding
        Stale,       // a reply to stale_seq() was dropped; keep feeding
        Complete,    // reply() holds the whole reply
        StrayStart,  // a 0x02 inside the reply
        BadSeq,      // a sequence field that is not an 8-bit decimal number
        TooLong,     // more than MAX_NET_REPLY bytes without the reply's end
    };

    ReplyReader(std::uint8_t expected_seq, std::size_t fields) noexcept;

    Step feed(std::uint8_t byte);

    const Bytes& reply() const noexcept { return buffer_; }
    std::uint8_t stale_seq() const noexcept { return stale_; }

private:
    enum class State : std::uint8_t { WaitStart, Seq, Fields, Checksum, Done };

    std::uint8_t expected_;
    std::size_t fields_;
    State state_ = State::WaitStart;
    std::size_t count_ = 0;
    std::uint8_t stale_ = 0;
    Bytes buffer_;
};

}  // namespace vadu
