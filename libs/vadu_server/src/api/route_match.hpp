#pragma once
// Which row of the route table (routes.def) a request names: 28 rows tried in order, each one
// method and one path pattern, matched by the generic router (http/router.hpp).
//
// Row 0 (the agent WebSocket) sits at top level; rows 1 to 27 form the REST scope behind the
// bearer check. The range tail "{param_range:.+-.+}" is the table's only tail.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/beast/http/verb.hpp>

#include "http/router.hpp"

namespace vadu_server::http {

// The rows in table order (routes.def); the value is the row number.
enum class Route : std::uint8_t {
#define VADU_ROUTE(route, method, pattern, handler, body, scope) route,
#include "api/routes.def"
#undef VADU_ROUTE
};

inline constexpr std::size_t ROUTE_COUNT = 0
#define VADU_ROUTE(route, method, pattern, handler, body, scope) +1
#include "api/routes.def"
#undef VADU_ROUTE
    ;

// The named values the table's patterns capture; a capture's `placeholder` is one of these.
enum class Placeholder : std::uint8_t {
    ConnectionType,
    HandleStr,
    SocketAddr,
    VaduAddr,
    MemType,
    Param,
    Bit,
    ParamRange,
};

// Their names in the patterns, in the order of the enumerators.
inline constexpr std::array<std::string_view, 8> PLACEHOLDER_NAMES = {
    "connection_type", "handle_str", "socket_addr", "vadu_addr", "mem_type", "param", "bit", "param_range",
};

inline Placeholder placeholder_of(const Capture& c) noexcept { return static_cast<Placeholder>(c.placeholder); }

using RouteMatch = PatternMatch<Route>;

// One row against a path; the rows' methods and patterns are those of the route table
// (routes.hpp).
std::optional<RouteMatch> match_row(Route route, boost::beast::http::verb method, std::string_view path);
// The rows of one scope in order.
std::optional<RouteMatch> match_in(Scope scope, boost::beast::http::verb method, std::string_view path);
// The top-level rows (row 0) in order.
inline std::optional<RouteMatch> match_top_level(boost::beast::http::verb method, std::string_view path) {
    return match_in(Scope::TopLevel, method, path);
}
// The rows of the REST scope (1 to 27) in order.
inline std::optional<RouteMatch> match_scope(boost::beast::http::verb method, std::string_view path) {
    return match_in(Scope::Bearer, method, path);
}

}  // namespace vadu_server::http
