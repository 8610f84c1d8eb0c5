#pragma once
// The request pipeline as pure functions of the request: no socket, no registry, no bus.
//
// Order, outermost first: path normalisation, access log (in the session), cross-origin layer,
// then routing: row 0 (the agent WebSocket) at top level, else the REST scope with the bearer
// check (when a token is configured) in front of rows 1 to 27. A matched row's path values
// are read next, then its body. Whatever fails answers here; what passes becomes a RouteCall
// that the route layer carries out. The session adds the cross-origin headers to every answer
// (cors_decorate) after the route.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>

#include "vadu_server/http/auth.hpp"
#include "vadu_server/http/body.hpp"
#include "vadu_server/http/path_values.hpp"
#include "vadu_server/http/response.hpp"
#include "vadu_server/http/router.hpp"

namespace vadu_server::http {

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

// Everything up to and including the path values, for a request whose target is already
// normalised. `token` null: the scope is not guarded.
std::variant<Response, Routed> route_request(boost::beast::http::verb method, std::string_view target,
                                             const boost::beast::http::fields& headers, const AuthToken* token);

// The body stage: reads the decoded body by the route's shape.
std::variant<Response, RouteCall> read_route_body(Routed routed, const boost::beast::http::fields& headers,
                                                  std::string_view decoded_body);

// The coding named by the request's Content-Encoding.
ContentCoding request_coding(const boost::beast::http::fields& headers);

// The whole pipeline over a complete request (as the fuzz target and the tests use it):
// normalises the target in place, routes, extracts, decodes and reads the body. The session
// runs the same stages while it reads the body from the socket.
std::variant<Response, RouteCall> run_pipeline(boost::beast::http::request<boost::beast::http::string_body>& request,
                                               const AuthToken* token);

}  // namespace vadu_server::http
