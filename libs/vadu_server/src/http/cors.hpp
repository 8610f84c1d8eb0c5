#pragma once
// The cross-origin layer: every origin allowed and echoed back (never "*"); methods GET, PUT,
// POST, OPTIONS, DELETE; request headers "authorization" and "content-type"; no credentials,
// no max-age, no exposed headers.
//
// An OPTIONS request whose "Access-Control-Request-Method" holds a valid method token is a
// preflight and is answered here, before the bearer check and the routes. Every other request
// that carries an "Origin" gets "Access-Control-Allow-Origin" and the Vary header on its
// response, whatever its status. Requests without "Origin" pass untouched.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <optional>
#include <string_view>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>

#include "http/response.hpp"

namespace vadu_server::http {

inline constexpr std::string_view CORS_VARY = "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";
inline constexpr std::string_view CORS_ALLOW_METHODS = "GET, PUT, POST, OPTIONS, DELETE";
inline constexpr std::string_view CORS_ALLOW_HEADERS = "authorization, content-type";

inline constexpr std::string_view CORS_METHOD_NOT_ALLOWED = "Requested method is not allowed";
inline constexpr std::string_view CORS_HEADERS_INVALID =
    "Request header `Access-Control-Request-Headers` has an invalid value";
inline constexpr std::string_view CORS_HEADERS_NOT_ALLOWED = "One or more request headers are not allowed";

// An HTTP method token: one or more tchar.
bool is_method_token(std::string_view text) noexcept;

// The answer to a preflight (200, or 400 with one of the three texts), or nullopt when the
// request is no preflight.
std::optional<Response> cors_preflight(boost::beast::http::verb method, const boost::beast::http::fields& request);

// Adds "Access-Control-Allow-Origin" and Vary to the response of a request that carries
// "Origin"; does nothing otherwise.
void cors_decorate(const boost::beast::http::fields& request, boost::beast::http::fields& response);

}  // namespace vadu_server::http
