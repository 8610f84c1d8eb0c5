/*
 * Turns requests into messages and received bytes into typed replies. A message is a start byte,
 * fields that each end in 0x01, and one checksum byte; build_msg writes it from the request. In
 * the other direction ReplyReader collects bytes until the expected number of fields and a
 * checksum byte have come, dropping replies with another sequence number. It does not test the
 * checksum: parse_reply does so through split_reply, then passes the fields to the decode_values
 * of that layout. A layout's field count includes the sequence number, so its values start at
 * index 1.
 */
#include "vadu/net_envelope.hpp"

#include <type_traits>

#include "errors/overloaded.hpp"

namespace vadu {
namespace {

using errors::Overloaded;

// The 0x01 ends a field and does not merely separate two, so the last field has one too and an
// empty field is a lone 0x01.
void append_field(Bytes& out, ByteSpan field) {
    out.insert(out.end(), field.begin(), field.end());
    out.push_back(NET_SOH);
}

void append_number(Bytes& out, std::int32_t value) { append_field(out, i32_to_decimal(value)); }

void append_text(Bytes& out, std::string_view text) { append_field(out, text_bytes(text)); }

// Drops the reason why a number did not parse, since a reply is either accepted whole or refused.
template <class T>
std::optional<T> ok_or_none(const errors::Result<T, text::IntError>& r) {
    if (!r) return std::nullopt;
    return *r;
}

std::optional<std::uint8_t> decode_u8(ByteSpan f) noexcept { return ok_or_none(parse_decimal_u8(f)); }
std::optional<std::uint16_t> decode_u16(ByteSpan f) noexcept { return ok_or_none(parse_decimal_u16(f)); }
std::string decode_text(ByteSpan f) { return bytes_to_text(f); }

}  // namespace

// A module keeps its own group and station, such as 0 and 60; the other kinds are sent as the
// fixed pairs 0/0 and 64/0.
GatewayUnit gateway_unit(const BusAddr& addr) noexcept {
    switch (addr.kind) {
        case BusAddr::Kind::Module:
            return {addr.group, addr.station};
        case BusAddr::Kind::AllUngrouped:
            return {0, 0};
        case BusAddr::Kind::All:
            return {64, 0};
    }
    // Reached only if kind holds a value outside the cases above.
    return {0, 0};
}

// The views point to string literals, so they outlive the request. Each kind has its own handler
// and there is no catch-all, so a kind added to NetRequest needs a code here before this compiles.
std::string_view command_code(const NetRequest& req) noexcept {
    return std::visit(
        Overloaded{
            [](const net_request::OpenBus&) { return std::string_view("01"); },
            [](const net_request::ReadParam& r) { return std::string_view(r.mem_type == MemType::Ram ? "21" : "23"); },
            [](const net_request::WriteParam& r) { return std::string_view(r.mem_type == MemType::Ram ? "22" : "24"); },
            [](const net_request::TypeEnquiry&) { return std::string_view("26"); },
            [](const net_request::GeneralMessage&) { return std::string_view("27"); },
            [](const net_request::CentralType&) { return std::string_view("28"); },
            [](const net_request::BusStatus&) { return std::string_view("32"); },
            [](const net_request::CentralAddr&) { return std::string_view("35"); },
        },
        req);
}

// The answer depends on the request's type alone, not on its values.
bool carries_bus_handle(const NetRequest& req) noexcept {
    return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::BUS_HANDLE; }, req);
}

// Counts the sequence number as a field, as ReplyReader and split_reply do.
std::size_t reply_field_count(const NetRequest& req) noexcept {
    return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::Reply::FIELDS; }, req);
}

std::string_view debug_missing_bus_handle(MissingBusHError) noexcept { return "MissingBusHError"; }

// The sum wraps at 256: the bytes 2 and 255 add up to 257, which wraps to 1 and is sent as 3.
std::uint8_t msg_checksum(ByteSpan bytes) noexcept {
    std::uint8_t sum = 0;
    for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // 1 and 2 are the envelope's own bytes: never a checksum.
    return (sum == NET_SOH || sum == NET_STX) ? std::uint8_t{3} : sum;
}

bool checksum_ok(ByteSpan message) noexcept {
    // Without this, an empty message would have no last byte to read and its size minus one would
    // wrap around.
    if (message.size() < 2) return false;
    return message.back() == msg_checksum(message.first(message.size() - 1));
}

// Writes the command code, the sequence number, the bus handle where the kind has one, and then
// the kind's own fields.
errors::Result<Bytes, MissingBusHError> build_msg(const NetRequest& req, std::optional<std::uint8_t> bus_handle,
                                                  std::uint8_t seq) {
    Bytes out;
    // A starting capacity, not a limit; a long frame makes the buffer grow.
    out.reserve(32);
    out.push_back(NET_STX);
    append_text(out, command_code(req));
    append_number(out, seq);
    if (carries_bus_handle(req)) {
        // Only kinds that carry a handle can fail here; for the others a given handle is ignored.
        if (!bus_handle) return errors::err(MissingBusHError{});
        append_number(out, *bus_handle);
    }
    std::visit(Overloaded{
                   [&](const net_request::OpenBus&) {
                       append_number(out, 1);
                       append_number(out, 4800);
                   },
                   [&](const net_request::ReadParam& r) {
                       // Group goes before station in requests, the reverse of the CentralAddr
                       // reply.
                       append_number(out, r.unit.group);
                       append_number(out, r.unit.station);
                       append_number(out, r.param);
                   },
                   [&](const net_request::WriteParam& r) {
                       append_number(out, r.unit.group);
                       append_number(out, r.unit.station);
                       append_number(out, r.param);
                       append_number(out, r.value);
                   },
                   [&](const net_request::TypeEnquiry& r) {
                       append_number(out, r.unit.group);
                       append_number(out, r.unit.station);
                   },
                   [&](const net_request::GeneralMessage& r) {
                       append_number(out, 0);
                       append_number(out, 0);
                       append_number(out, 0);
                       const std::uint8_t flags[1] = {r.flags};
                       // The flags travel as one raw byte, not as decimal text, and
                       // decode_raw_byte reads them back the same way.
                       append_field(out, flags);
                       // As hex text, no byte of the frame can be mistaken for 0x01 or the start
                       // byte.
                       append_field(out, bytes_to_hex(r.frame));
                   },
                   [](const net_request::CentralType&) {},
                   [](const net_request::BusStatus&) {},
                   [](const net_request::CentralAddr&) {},
               },
               req);
    // The sum covers all bytes so far, including the start byte and the last 0x01, as checksum_ok
    // expects.
    out.push_back(msg_checksum(out));
    return out;
}

// The returned spans point into raw, so raw must outlive them. The number of fields must match
// exactly.
std::optional<std::vector<ByteSpan>> split_reply(ByteSpan raw, std::size_t fields) {
    // The size tests come before the indexing, so a short message is refused without reading
    // outside it.
    if (!checksum_ok(raw) || raw.size() <= 2 || raw[0] != NET_STX || raw[raw.size() - 2] != NET_SOH) {
        return std::nullopt;
    }
    // Between the start byte and the last 0x01: the fields, joined by 0x01.
    const ByteSpan inner = raw.subspan(1, raw.size() - 3);
    std::vector<ByteSpan> parts;
    parts.reserve(fields);
    std::size_t begin = 0;
    // The loop runs one step past the end to close the last field, whose 0x01 was cut off. For 2,
    // '7', 1, 'T', 1 and a checksum, inner is '7', 1, 'T' and gives the fields "7" and "T".
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == NET_SOH) {
            // A surplus field is refused at once; too few are caught after the loop.
            if (parts.size() == fields) return std::nullopt;
            parts.push_back(inner.subspan(begin, i - begin));
            begin = i + 1;
        }
    }
    if (parts.size() != fields) return std::nullopt;
    return parts;
}

// Exactly one capital letter counts; a lower-case or empty field is refused, not taken as false.
std::optional<bool> decode_flag(ByteSpan field) noexcept {
    if (field.size() != 1) return std::nullopt;
    if (field[0] == 'T') return true;
    if (field[0] == 'F') return false;
    return std::nullopt;
}

std::optional<std::uint8_t> decode_raw_byte(ByteSpan field) noexcept {
    if (field.size() != 1) return std::nullopt;
    return field[0];
}

namespace {

// The values of a reply split into its layout's fields; none when one does not decode.
template <class Reply>
std::optional<Reply> decode_values(const std::vector<ByteSpan>& p);

// Index 0, here and in the other layouts, is the sequence number, which ReplyReader compares. The
// indices used must stay below the layout's FIELDS, because split_reply guarantees just that many.
template <>
std::optional<net_reply::OpenBus> decode_values(const std::vector<ByteSpan>& p) {
    auto handle = decode_u8(p[1]);
    if (!handle) return std::nullopt;
    return net_reply::OpenBus{*handle};
}

template <>
std::optional<net_reply::ReadParam> decode_values(const std::vector<ByteSpan>& p) {
    auto value = decode_u16(p[1]);
    if (!value) return std::nullopt;
    // The value above must decode even if this flag reports silence, otherwise the whole reply is
    // refused.
    auto silent = decode_flag(p[2]);
    if (!silent) return std::nullopt;
    return net_reply::ReadParam{*value, *silent};
}

template <>
std::optional<net_reply::WriteParam> decode_values(const std::vector<ByteSpan>& p) {
    auto silent = decode_flag(p[1]);
    if (!silent) return std::nullopt;
    return net_reply::WriteParam{*silent};
}

// The text is not examined here; its callers use parse_type_reply for that.
template <>
std::optional<net_reply::TypeEnquiry> decode_values(const std::vector<ByteSpan>& p) {
    auto text = decode_text(p[1]);
    auto silent = decode_flag(p[2]);
    if (!silent) return std::nullopt;
    return net_reply::TypeEnquiry{std::move(text), *silent};
}

// Undoes what build_msg does for this kind: a raw flags byte and a frame in hex.
template <>
std::optional<net_reply::GeneralMessage> decode_values(const std::vector<ByteSpan>& p) {
    auto flags = decode_raw_byte(p[1]);
    if (!flags) return std::nullopt;
    auto frame = hex_to_bytes(p[2]);
    if (!frame) return std::nullopt;
    return net_reply::GeneralMessage{*flags, std::move(*frame)};
}

template <>
std::optional<net_reply::CentralType> decode_values(const std::vector<ByteSpan>& p) {
    return net_reply::CentralType{decode_text(p[1]), decode_text(p[2])};
}

template <>
std::optional<net_reply::BusStatus> decode_values(const std::vector<ByteSpan>& p) {
    // Passed on unchecked; read_bus_status tests the length and the digits.
    return net_reply::BusStatus{decode_text(p[1])};
}

template <>
std::optional<net_reply::CentralAddr> decode_values(const std::vector<ByteSpan>& p) {
    // Station comes first in this reply, then group.
    auto station = decode_u8(p[1]);
    if (!station) return std::nullopt;
    auto group = decode_u8(p[2]);
    if (!group) return std::nullopt;
    return net_reply::CentralAddr{*station, *group};
}

}  // namespace

// Yields nothing for a bad envelope, a wrong field count or a bad value alike. The sequence number
// is not compared here.
template <class Reply>
std::optional<Reply> parse_reply(ByteSpan raw) {
    auto parts = split_reply(raw, Reply::FIELDS);
    if (!parts) return std::nullopt;
    return decode_values<Reply>(*parts);
}

// Every request kind's reply layout.
template std::optional<net_reply::OpenBus> parse_reply(ByteSpan raw);
// The template's body is in this source file, so a layout used elsewhere needs its line here or
// the program does not link.
template std::optional<net_reply::ReadParam> parse_reply(ByteSpan raw);
template std::optional<net_reply::WriteParam> parse_reply(ByteSpan raw);
template std::optional<net_reply::TypeEnquiry> parse_reply(ByteSpan raw);
template std::optional<net_reply::GeneralMessage> parse_reply(ByteSpan raw);
template std::optional<net_reply::CentralType> parse_reply(ByteSpan raw);
template std::optional<net_reply::BusStatus> parse_reply(ByteSpan raw);
template std::optional<net_reply::CentralAddr> parse_reply(ByteSpan raw);

// Made for one request: once Done, the reader does not start again.
ReplyReader::ReplyReader(std::uint8_t expected_seq, std::size_t fields) noexcept
    : expected_(expected_seq), fields_(fields) {}

// Takes one byte and tells the caller how the reply stands. After Stale the reader is ready for
// the next reply, but StrayStart, TooLong and BadSeq leave the state unchanged, so it does not
// recover from them by itself.
ReplyReader::Step ReplyReader::feed(std::uint8_t byte) {
    switch (state_) {
        case State::WaitStart:
            if (byte != NET_STX) return Step::More;  // junk before a reply
            buffer_.assign(1, NET_STX);
            state_ = State::Seq;
            return Step::More;
        case State::Seq: {
            if (byte == NET_STX) return Step::StrayStart;
            if (byte != NET_SOH) {
                if (buffer_.size() >= MAX_NET_REPLY) return Step::TooLong;
                buffer_.push_back(byte);
                return Step::More;
            }
            // The 0x01 is not stored yet, so everything after the start byte is the number.
            const auto seq = decode_u8(ByteSpan(buffer_).subspan(1));
            if (!seq) return Step::BadSeq;
            if (*seq != expected_) {
                // The reply to an earlier request: drop it and wait for the next start.
                stale_ = *seq;
                // The rest of the dropped reply is then skipped as junk. Its checksum cannot pass
                // for a start byte, since msg_checksum never gives 2.
                buffer_.clear();
                state_ = State::WaitStart;
                return Step::Stale;
            }
            buffer_.push_back(byte);
            count_ = 1;
            // A layout with the sequence number alone goes straight to the checksum.
            state_ = count_ >= fields_ ? State::Checksum : State::Fields;
            return Step::More;
        }
        case State::Fields:
            if (byte == NET_STX) return Step::StrayStart;
            if (buffer_.size() >= MAX_NET_REPLY) return Step::TooLong;
            buffer_.push_back(byte);
            // Only a 0x01 raises the count. With three fields it starts at 1, and the second 0x01
            // seen here makes it 3.
            if (byte == NET_SOH && ++count_ >= fields_) state_ = State::Checksum;
            return Step::More;
        // A start byte is not refused in this state, unlike in the two before it.
        case State::Checksum:
            // Whatever its value: the byte after the last field closes the reply.
            buffer_.push_back(byte);
            state_ = State::Done;
            return Step::Complete;
        case State::Done:
            // Bytes after the end are ignored and not stored.
            return Step::Complete;
    }
    return Step::More;
}

}  // namespace vadu
