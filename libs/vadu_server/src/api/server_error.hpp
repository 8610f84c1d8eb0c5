#pragma once
// The error of every route and its answer:
//   ServerError::Cfg                 400, "application/json", the display text as a JSON string
//   ServerError::BusHandle           404, "application/json", the display text as a JSON string
//   ServerError::Communication       the kind's status, "application/json", the problem detail
//   handler gone / task unanswered   500, "application/json", a JSON string naming the case

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <string>
#include <variant>

#include "vadu/errors.hpp"
#include "cfg.hpp"
#include "connection_handle.hpp"
#include "vadu_handler/handler.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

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
