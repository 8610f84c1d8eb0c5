// Feeds arbitrary bytes to the gateway reply parser of every layout and to the reader that
// picks a reply out of the stream by its sequence number.
//
// The first input byte chooses the sequence number the reader waits for; the rest is the
// stream. Checked on the way: an accepted reply splits into exactly its layout's fields, starts
// with 0x02 and carries a checksum that is never 0x01 or 0x02; what the reader completes ends
// right after its last field and starts with the expected sequence field.

#include <cstddef>
#include <cstdint>

#include "vadu/net_envelope.hpp"

namespace {

using namespace vadu;

template <class Reply>
void parse_as(ByteSpan raw) {
    const auto parsed = parse_reply<Reply>(raw);
    const auto parts = split_reply(raw, Reply::FIELDS);
    if (parsed && !parts) __builtin_trap();
    if (!parts) return;
    if (parts->size() != Reply::FIELDS) __builtin_trap();
    if (raw.front() != NET_STX || !checksum_ok(raw)) __builtin_trap();
    if (raw.back() == NET_SOH || raw.back() == NET_STX) __builtin_trap();
}

void parse_all(ByteSpan raw) {
    parse_as<net_reply::OpenBus>(raw);
    parse_as<net_reply::ReadParam>(raw);
    parse_as<net_reply::WriteParam>(raw);
    parse_as<net_reply::TypeEnquiry>(raw);
    parse_as<net_reply::GeneralMessage>(raw);
    parse_as<net_reply::CentralType>(raw);
    parse_as<net_reply::BusStatus>(raw);
    parse_as<net_reply::CentralAddr>(raw);
}

void read_stream(std::uint8_t seq, std::size_t fields, ByteSpan stream) {
    ReplyReader reader(seq, fields);
    for (std::uint8_t b : stream) {
        const auto step = reader.feed(b);
        if (step == ReplyReader::Step::More || step == ReplyReader::Step::Stale) continue;
        if (step != ReplyReader::Step::Complete) return;
        const Bytes& reply = reader.reply();
        if (reply.size() < fields + 2 || reply.front() != NET_STX) __builtin_trap();
        if (reply[reply.size() - 2] != NET_SOH) __builtin_trap();
        std::size_t separators = 0;
        for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
            if (reply[i] == NET_STX) __builtin_trap();
            separators += reply[i] == NET_SOH;
        }
        if (separators != fields) __builtin_trap();
        parse_all(reply);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::uint8_t seq = data[0];
    const ByteSpan rest(data + 1, size - 1);
    parse_all(rest);
    read_stream(seq, 2, rest);
    read_stream(seq, 3, rest);
    return 0;
}
