/*
 * Decides from the Accept header whether a client gets an event stream, and wraps a frame source
 * in the reply that streams it.
 */
#include "http/sse.hpp"

#include <boost/beast/http/field.hpp>

namespace vadu_server::http {

namespace bh = boost::beast::http;

bool wants_event_stream(const bh::fields& headers) {
    const auto it = headers.find(bh::field::accept);
    if (it == headers.end()) return false;
    const std::string_view value(it->value().data(), it->value().size());
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return value.find(EVENT_STREAM_TYPE) != std::string_view::npos || value.find("*/*") != std::string_view::npos;
}

StreamReply event_stream_reply(std::function<runtime::awaitable<std::optional<std::string>>()> next) {
    StreamReply reply;
    reply.head.result(Status::ok);
    reply.head.set(bh::field::content_type, EVENT_STREAM_TYPE);
    reply.head.set(bh::field::content_encoding, "identity");
    reply.next = std::move(next);
    return reply;
}

}  // namespace vadu_server::http
