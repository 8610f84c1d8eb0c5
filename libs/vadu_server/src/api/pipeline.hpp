#pragma once
// The request pipeline: everything between the bytes of a request and the call of its route,
// with no socket, no registry and no bus. The session runs these stages over its socket;
// run_pipeline runs the very same stages over the bytes of one whole request (the tests and
// the fuzz target), so both see the code that serves requests.
//
// Order, outermost first: path normalisation, access log (in the session), cross-origin layer,
// then routing: row 0 (the agent WebSocket) at top level, else the REST scope with the bearer
// check (when a token is configured) in front of rows 1 to 27. A matched row's path values
// are read next, then its body. Whatever fails answers here; what passes becomes a RouteCall
// that the route layer carries out. The session adds the cross-origin headers to every answer
// (cors_decorate) after the route.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include "vadu_server/http/auth.hpp"
#include "http/body.hpp"
#include "api/path_values.hpp"
#include "http/response.hpp"
#include "api/router.hpp"

namespace vadu_server::http {

// The parser of one request: the header (at most REQUEST_HEADER_LIMIT bytes) first, then the
// body in pieces into the body stage's buffer.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
using RequestHeader = boost::beast::http::request_header<>;

inline constexpr std::size_t REQUEST_HEADER_LIMIT = 16 * 1024;

// Sets the parser's limits: the header limit; no body limit (the routes keep their own).
void configure_request_parser(RequestParser& parser);

// A request whose row matched and whose path values were read; its body is still to come.
struct Routed {
    Route route;
    PathValues values;
    BodyRules body;
};

// A request ready for its route.
struct RouteCall {
    Route route;
    PathValues values;
    BodyValue body;
};

// Stage one, on a request whose header has been read: normalises the target in place, then
// everything up to and including the path values. `token` null: the scope is not guarded.
std::variant<Response, Routed> route_request(RequestHeader& header, const AuthToken* token);

// The call of a routed request whose route takes no body (one that is sent is ignored).
RouteCall call_without_body(Routed routed);

// What the body stage ends with. `end_connection`: the body was refused or broke off, so the
// connection cannot carry another request after the answer.
struct BodyOutcome {
    std::variant<Response, RouteCall> result;
    bool end_connection = false;
};

// Stage two, for a route that takes a body: reads it as it comes in, decoding it by its
// Content-Encoding within the route's limit, then reads it by the route's shape.
//
//   BodyStage stage(std::move(routed), parser);
//   if (auto refused = stage.refusal()) ...;           // the declared length is too large
//   while (!parser.is_done()) {
//       stage.prepare(parser);
//       <read into the parser>                         // error code ec
//       if (auto out = stage.take(parser, ec)) ...;    // refused, undecodable or broken off
//   }
//   BodyOutcome out = stage.finish(parser);
class BodyStage {
public:
    BodyStage(Routed routed, const RequestParser& parser);

    // The 413 of a declared Content-Length above the route's limit: nothing is to be read.
    std::optional<BodyOutcome> refusal() const;
    // Points the parser's body at the stage's buffer; before every read.
    void prepare(RequestParser& parser);
    // Takes what the last read left in the buffer; an outcome when the body cannot go on.
    std::optional<BodyOutcome> take(RequestParser& parser, boost::beast::error_code ec);
    // The body is complete: the route's call, or the answer to a body that does not read.
    BodyOutcome finish(const RequestParser& parser);

private:
    Routed routed_;
    std::optional<std::uint64_t> declared_length_;
    BodyCollector collector_;
    std::array<char, 16 * 1024> chunk_{};
};

// The answer to bytes that are no HTTP request header: a bare 400.
Response malformed_request();

// The whole pipeline over the bytes of one request, as the session runs it: nullopt when the
// bytes end inside the header (the session closes such a connection without an answer).
std::optional<std::variant<Response, RouteCall>> run_pipeline(std::string_view request, const AuthToken* token);

}  // namespace vadu_server::http
