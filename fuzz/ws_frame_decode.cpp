// Feeds raw bytes to the agent socket's frame decoder as a client would send them, once whole
// and once in slices of varying size, the way the reader meets them on a socket; text
// frames then go through the client-message reader. Both decodings must agree, and every
// frame must keep the protocol's limits.

#include <ostream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "text/text.hpp"
#include "api/agent_messages.hpp"
#include "http/ws_frame.hpp"

namespace {

namespace wsf = vadu_server::http::ws;

struct Outcome {
    std::vector<wsf::Message> messages;
    std::string error;
};

void check(bool ok) {
    if (!ok) std::abort();
}

void check_message(const wsf::Message& m) {
    check(m.payload.size() <= wsf::MAX_FRAME_PAYLOAD);
    switch (m.kind) {
        case wsf::Message::Kind::Text:
            check(text::is_valid_utf8(m.payload));
            break;
        case wsf::Message::Kind::Ping:
        case wsf::Message::Kind::Pong:
            check(m.payload.size() <= wsf::MAX_CONTROL_PAYLOAD);
            break;
        case wsf::Message::Kind::Close:
            check(m.payload.empty());
            if (m.close)
                check(m.close->text.size() <= wsf::MAX_CONTROL_PAYLOAD - 2 && text::is_valid_utf8(m.close->text));
            break;
        default:
            check(m.payload.empty());
            break;
    }
}

// Decodes `bytes`, handing them to the decoder in slices whose sizes come from `sizes`
// (nothing: all at once), as the reader does with what it has read so far.
Outcome decode(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> sizes) {
    Outcome out;
    wsf::FrameDecoder decoder;
    std::vector<std::uint8_t> buffer;
    std::size_t fed = 0, next_size = 0;
    for (;;) {
        for (;;) {
            std::size_t used = 0;
            auto step = decoder.decode(buffer, used);
            if (auto* m = std::get_if<wsf::Message>(&step)) {
                check(used > 0 && used <= buffer.size());
                check_message(*m);
                out.messages.push_back(std::move(*m));
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
                continue;
            }
            check(used == 0);
            if (auto* e = std::get_if<wsf::ProtocolError>(&step)) {
                check(!e->text.empty());
                // A spent decoder repeats its error.
                std::size_t again = 0;
                auto repeat = decoder.decode(buffer, again);
                check(std::holds_alternative<wsf::ProtocolError>(repeat) &&
                      std::get<wsf::ProtocolError>(repeat).text == e->text);
                out.error = e->text;
                return out;
            }
            break;  // NeedMore
        }
        if (fed == bytes.size()) return out;
        std::size_t n = bytes.size() - fed;
        if (!sizes.empty()) n = std::min<std::size_t>(n, 1 + sizes[next_size++ % sizes.size()] % 64);
        buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(fed),
                      bytes.begin() + static_cast<std::ptrdiff_t>(fed + n));
        fed += n;
    }
}

bool same(const wsf::Message& a, const wsf::Message& b) {
    return a.kind == b.kind && a.payload == b.payload && a.close == b.close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says how many of the following bytes give the slice sizes.
    const std::size_t n_sizes = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::span<const std::uint8_t> sizes(data + 1, n_sizes);
    const std::span<const std::uint8_t> bytes(data + 1 + n_sizes, size - 1 - n_sizes);

    const Outcome whole = decode(bytes, {});
    const Outcome sliced = decode(bytes, sizes);
    check(whole.error == sliced.error);
    check(whole.messages.size() == sliced.messages.size());
    for (std::size_t i = 0; i < whole.messages.size(); ++i) check(same(whole.messages[i], sliced.messages[i]));

    for (const auto& m : whole.messages) {
        if (m.kind != wsf::Message::Kind::Text) continue;
        auto read = vadu_server::http::ws::read_client_message(m.payload);
        if (!read) check(!read.error().empty());
    }
    return 0;
}
