#pragma once
// The request pipeline: everything between the bytes of a request and the call of its route,
// with no socket and no route of its own. The session (session.hpp) runs these stages over its
// socket; run_pipeline runs the very same stages over the bytes of one whole request (the
// tests and the fuzz target), so both see the code that serves requests.
//
// Order, outermost first: path normalisation, access log (in the session), cross-origin layer,
// then routing: the top-level rows first, else the REST scope with the bearer check (when a
// token is configured) in front of its rows. A matched row's path values are read next, then
// its body. Whatever fails answers here; what passes becomes a RequestCall that the
// application carries out. The session adds the cross-origin headers to every answer
// (cors_decorate) after the route.
//
// The route table comes in as a type, `Routes`, with:
//   Routes::Route                          the rows' enumerator
//   Routes::Values                         the typed path values of a matched row
//   Routes::match(scope, method, path)     the first row of the scope that matches (router.hpp):
//                                          std::optional of a type with `route`
//   Routes::values(match)                  its values, or the message of a 404 plain-text answer:
//                                          errors::Result<Values, std::string>
//   Routes::body(route)                    the row's body rules (body.hpp)

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include "vadu_server/http/auth.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

namespace vadu_server::http {

// The parser of one request: the header (at most REQUEST_HEADER_LIMIT bytes) first, then the
// body in pieces into the body stage's buffer.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
using RequestHeader = boost::beast::http::request_header<>;

inline constexpr std::size_t REQUEST_HEADER_LIMIT = 16 * 1024;

// Sets the parser's limits: the header limit; no body limit (the routes keep their own).
void configure_request_parser(RequestParser& parser);

// The value of a request's first header field `name`; nullopt when there is none.
std::optional<std::string_view> field_value(const boost::beast::http::fields& fields, boost::beast::http::field name);

// Whether a body follows the header that the parser has read.
bool body_follows(const RequestParser& parser);

// A request whose row matched and whose path values were read; its body is still to come.
template <class Routes>
struct Routed {
    typename Routes::Route route;
    typename Routes::Values values;
    BodyRules body;
};

// A request ready for its route.
template <class Routes>
struct RequestCall {
    typename Routes::Route route;
    typename Routes::Values values;
    BodyValue body;
};

// The stages before the route table, on a request whose header has been read: normalises the
// target in place and answers a cross-origin preflight; otherwise leaves the path to match in
// `path` (a view into the target or into `decoded`).
std::optional<Response> prepare_routing(RequestHeader& request, std::string& decoded, std::string_view& path);

// The bearer check in front of the REST scope: the 401 answer when it fails. `token` null: the
// scope is not guarded.
std::optional<Response> bearer_refusal(const boost::beast::http::fields& headers, const AuthToken* token);

// Stage one, on a request whose header has been read: normalises the target in place, then
// everything up to and including the path values. `token` null: the scope is not guarded.
template <class Routes>
std::variant<Response, Routed<Routes>> route_request(RequestHeader& request, const AuthToken* token) {
    std::string decoded;
    std::string_view path;
    if (auto answer = prepare_routing(request, decoded, path)) return std::move(*answer);
    // The row's values; a value that does not parse answers 404 with its message.
    auto routed = [](const auto& m) -> std::variant<Response, Routed<Routes>> {
        auto values = Routes::values(m);
        if (!values) return plain_text(Status::not_found, std::move(values.error()));
        return Routed<Routes>{m.route, std::move(*values), Routes::body(m.route)};
    };
    if (auto m = Routes::match(Scope::TopLevel, request.method(), path)) return routed(*m);
    if (auto refused = bearer_refusal(request, token)) return std::move(*refused);
    auto m = Routes::match(Scope::Bearer, request.method(), path);
    if (!m) return no_route();
    return routed(*m);
}

// The call of a routed request whose route takes no body (one that is sent is ignored).
template <class Routes>
RequestCall<Routes> call_without_body(Routed<Routes> routed) {
    return RequestCall<Routes>{routed.route, std::move(routed.values), {}};
}

// The call of a routed request with the body its route read.
template <class Routes>
RequestCall<Routes> call_with_body(Routed<Routes> routed, BodyValue body) {
    return RequestCall<Routes>{routed.route, std::move(routed.values), std::move(body)};
}

// What the body stage ends with. `end_connection`: the body was refused or broke off, so the
// connection cannot carry another request after the answer.
struct BodyOutcome {
    std::variant<Response, BodyValue> result;
    bool end_connection = false;
};

// Stage two, for a route that takes a body: reads it as it comes in, decoding it by its
// Content-Encoding within the route's limit, then reads it by the route's shape.
//
//   BodyStage stage(routed.body, parser);
//   if (auto refused = stage.refusal()) ...;           // the declared length is too large
//   while (!parser.is_done()) {
//       stage.prepare(parser);
//       <read into the parser>                         // error code ec
//       if (auto out = stage.take(parser, ec)) ...;    // refused, undecodable or broken off
//   }
//   BodyOutcome out = stage.finish(parser);
class BodyStage {
public:
    BodyStage(const BodyRules& rules, const RequestParser& parser);

    // The 413 of a declared Content-Length above the route's limit: nothing is to be read.
    std::optional<BodyOutcome> refusal() const;
    // Points the parser's body at the stage's buffer; before every read.
    void prepare(RequestParser& parser);
    // Takes what the last read left in the buffer; an outcome when the body cannot go on.
    std::optional<BodyOutcome> take(RequestParser& parser, boost::beast::error_code ec);
    // The body is complete: the body's value, or the answer to a body that does not read.
    BodyOutcome finish(const RequestParser& parser);

private:
    BodyRules rules_;
    std::optional<std::uint64_t> declared_length_;
    BodyCollector collector_;
    std::array<char, 16 * 1024> chunk_{};
};

// The answer to bytes that are no HTTP request header: a bare 400.
Response malformed_request();
// The answer to a request that did not come in within its time; the connection closes after it.
Response request_timed_out();

// Hands `parser` the next bytes of `request` (those it takes are removed), or the end of the
// input once they are used up.
void feed_parser(RequestParser& parser, std::string_view& request, boost::beast::error_code& ec);

// The whole pipeline over the bytes of one request, as the session runs it: nullopt when the
// bytes end inside the header (the session closes such a connection without an answer).
template <class Routes>
std::optional<std::variant<Response, RequestCall<Routes>>> run_pipeline(std::string_view request,
                                                                        const AuthToken* token) {
    namespace bh = boost::beast::http;
    RequestParser parser;
    configure_request_parser(parser);
    boost::beast::error_code ec;
    // The parser takes the header in one piece, once all of it is there.
    const std::size_t header_bytes = parser.put(boost::asio::buffer(request.data(), request.size()), ec);
    if (ec == bh::error::need_more) return std::nullopt;
    if (ec) return malformed_request();
    request.remove_prefix(header_bytes);
    auto head = route_request<Routes>(parser.get().base(), token);
    if (auto* answer = std::get_if<Response>(&head)) return std::move(*answer);
    auto& routed = std::get<Routed<Routes>>(head);
    if (routed.body.shape == BodyShape::None) return call_without_body(std::move(routed));

    BodyStage stage(routed.body, parser);
    if (auto refused = stage.refusal()) return std::get<Response>(std::move(refused->result));
    while (!parser.is_done()) {
        stage.prepare(parser);
        feed_parser(parser, request, ec);
        if (auto out = stage.take(parser, ec)) return std::get<Response>(std::move(out->result));
    }
    BodyOutcome out = stage.finish(parser);
    if (auto* answer = std::get_if<Response>(&out.result)) return std::move(*answer);
    return call_with_body(std::move(routed), std::get<BodyValue>(std::move(out.result)));
}

}  // namespace vadu_server::http
