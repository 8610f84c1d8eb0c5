/*
 * Turns the errors of the routes into HTTP answers. The index of the variant in ServerError
 * selects the status as well as the body, so the order of its alternatives must match the switches
 * here. Bus errors carry a problem detail, the other two kinds their display text as a JSON
 * string. A handler failure is no ServerError and has its own function.
 */
#include "api/server_error.hpp"

namespace vadu_server::http {

Status bus_error_status(vadu::BusError e) noexcept {
    // There is no default label, so a compiler can warn when a new kind is left out. A value
    // outside the enumeration falls through to 500.
    switch (e) {
        case vadu::BusError::Silent:
            return Status::not_found;
        case vadu::BusError::NetworkError:
            return Status::bad_gateway;
        case vadu::BusError::DoubleAddressing:
            return Status::conflict;
        case vadu::BusError::BusShorted:
            return Status::not_found;
        case vadu::BusError::VaduNetError:
            return Status::bad_gateway;
        case vadu::BusError::InvalidReply:
            return Status::bad_gateway;
        case vadu::BusError::FailedSending:
            return Status::bad_gateway;
        case vadu::BusError::CentralUnreachable:
            return Status::gateway_timeout;
        case vadu::BusError::UnknownCentralVaduAddr:
            return Status::not_found;
    }
    return Status::internal_server_error;
}

Status ServerError::status() const noexcept {
    // Index 0 is a CfgError, 1 a BusError and 2 a HandleParseError.
    switch (error.index()) {
        case 0:
            return Status::bad_request;
        case 1:
            return bus_error_status(std::get<1>(error));
        default:
            return Status::not_found;
    }
}

std::string ServerError::display() const {
    switch (error.index()) {
        case 0:
            return to_string(std::get<0>(error));
        case 1:
            return std::string(vadu::fmt_bus_error(std::get<1>(error)));
        default:
            return to_string(std::get<2>(error));
    }
}

Response server_error_response(const ServerError& e) {
    // The body of a bus error is built from the kind and not from display(): Silent, for example,
    // answers 404 with its serialized problem detail.
    if (e.error.index() == 1) {
        return json_response(e.status(), vadu::serialize_problem_detail(std::get<1>(e.error)));
    }
    return json_response(e.status(), json_string(e.display()));
}

Response handler_failure_response(HandlerFailure f) {
    return json_response(Status::internal_server_error, json_string(handler_failure_text(f)));
}

}  // namespace vadu_server::http
