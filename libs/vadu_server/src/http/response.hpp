#pragma once
// Responses and the error answers of the server's plumbing (the routes' own errors answer as
// server_error.hpp says).
//
// Error forms:
//   path value that does not parse   404, "text/plain; charset=utf-8", the parser's message
//   no route                         404, no content type, empty body
//   bearer check failed              401, "www-authenticate: Bearer", empty body
//   body that cannot be read         400 / 413, plain text

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/message.hpp>

#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vadu_server::http {

namespace beast_http = boost::beast::http;

using Response = beast_http::response<beast_http::string_body>;
using Status = beast_http::status;

inline constexpr std::string_view TEXT_PLAIN = "text/plain; charset=utf-8";
inline constexpr std::string_view APPLICATION_JSON = "application/json";

// A response with the body and, when given, its content type (Content-Length is set).
Response make_response(Status status, std::string body = {}, std::string_view content_type = {});
Response plain_text(Status status, std::string text);
Response json_response(Status status, std::string json_text);
// A JSON string holding `text`, e.g. "\"Error receiving result\"".
std::string json_string(std::string_view text);

// The 401 of the bearer check.
Response unauthorized();
// The scope's answer when no row matches.
Response no_route();

}  // namespace vadu_server::http
