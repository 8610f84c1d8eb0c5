#pragma once
// Server-sent events: whether a request asks for them, and the answer that streams them.
//
// The answer: 200, "content-type: text/event-stream", "content-encoding: identity", chunked;
// each frame `next` yields is one chunk, nullopt ends the stream.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/fields.hpp>

#include "runtime/asio.hpp"
#include "http/reply.hpp"

namespace vadu_server::http {

inline constexpr std::string_view EVENT_STREAM_TYPE = "text/event-stream";

// Whether the client asked for the event stream: the value of the first Accept header holds
// "text/event-stream" or "*/*" anywhere (letter case counts, parameters do not), and every
// byte of it is a tab or 0x20..0x7E. No Accept header: false.
bool wants_event_stream(const boost::beast::http::fields& headers);

// The event answer whose frames `next` yields.
StreamReply event_stream_reply(std::function<runtime::awaitable<std::optional<std::string>>()> next);

}  // namespace vadu_server::http
