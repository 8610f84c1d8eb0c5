#pragma once
// Responses and the error answers of the server.
//
// Error forms:
//   path value that does not parse   404, "text/plain; charset=utf-8", the parser's message
//   no route                         404, no content type, empty body
//   bearer check failed              401, "www-authenticate: Bearer", empty body
//   body that cannot be read         400 / 413, plain text
//   ServerError::Cfg                 400, "application/json", the display text as a JSON string
//   ServerError::BusHandle           404, "application/json", the display text as a JSON string
//   ServerError::Communication       the kind's status, "application/json", the problem detail
//   handler gone / task unanswered   500, "application/json", a JSON string naming the case

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/message.hpp>

#include "vadu_server/handler.hpp"
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "vadu/errors.hpp"
#include "vadu_server/cfg.hpp"
#include "vadu_server/connection_handle.hpp"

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

// The status of a bus error kind: Silent 404, NetworkError 502, DoubleAddressing 409,
// BusShorted 404, VaduNetError 502, InvalidReply 502, FailedSending 502,
// CentralUnreachable 504, UnknownCentralVaduAddr 404.
Status bus_error_status(vadu::BusError e) noexcept;

// The error of every route.
struct ServerError {
    std::variant<CfgError, vadu::BusError, HandleParseError> error;

    static ServerError cfg(CfgError e) { return {std::move(e)}; }
    static ServerError communication(vadu::BusError e) { return {e}; }
    static ServerError bus_handle(HandleParseError e) { return {e}; }

    Status status() const noexcept;
    // The display text of the carried error.
    std::string display() const;
};

Response server_error_response(const ServerError& e);

using vadu_server::HandlerFailure;
// 500 with the case's text as a JSON string.
Response handler_failure_response(HandlerFailure f);

}  // namespace vadu_server::http
