#pragma once
// What a request is answered with: a complete response, a streamed response (chunked; for
// event streams) or an upgrade that takes the connection over (for WebSockets).

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>

#include "runtime/asio.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

// A response whose body is sent in chunks as `next` yields them; nullopt ends the body.
// The body is abandoned (and `next` dropped) when the client goes away.
struct StreamReply {
    beast_http::response_header<> head;
    std::function<runtime::awaitable<std::optional<std::string>>()> next;
};

// Hands the connection over: `take_over` gets the stream, the bytes already read past the
// request header and the request header, and owns the connection from then on (it writes
// its own 101 or error answer). `status` is what the access log records.
struct UpgradeReply {
    std::function<runtime::awaitable<void>(boost::beast::tcp_stream, boost::beast::flat_buffer,
                                           beast_http::request_header<>)>
        take_over;
    unsigned status = 101;
};

using Reply = std::variant<Response, StreamReply, UpgradeReply>;

}  // namespace vadu_server::http
