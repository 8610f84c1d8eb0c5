#pragma once
// Matching the route table (routes.def): 28 rows tried in order, each one method and one path
// pattern.
//
// Row 0 (the agent WebSocket) sits at top level; rows 1 to 27 form the REST scope behind the
// bearer check. A row matches when the method is equal and the whole pattern matches the
// whole path; the first match wins. "{name}" takes one non-empty segment; the range tail
// "{param_range:.+-.+}" takes the rest of the path, slashes included, when it holds a hyphen
// with at least one character on each side and no line feed. The path given to the matcher
// is the one of decode_path_for_matching (uri.hpp).

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <boost/beast/http/verb.hpp>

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

// Where a row lies: at top level (no bearer check) or in the REST scope behind it.
enum class Scope : std::uint8_t { TopLevel, Bearer };

// The named values a pattern captures.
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

struct Capture {
    Placeholder placeholder;
    std::string_view text;  // as matched (a view into the matched path)
};

inline constexpr std::size_t MAX_CAPTURES = 6;

struct RouteMatch {
    Route route;
    std::array<Capture, MAX_CAPTURES> captures{};
    std::size_t count = 0;  // captures in pattern order

    std::span<const Capture> values() const noexcept { return {captures.data(), count}; }
};

// One row against a path (see the top of this file); the rows' methods and patterns are those
// of the route table (routes.hpp).
std::optional<RouteMatch> match_row(Route route, boost::beast::http::verb method, std::string_view path);
// The top-level rows (row 0) in order.
std::optional<RouteMatch> match_top_level(boost::beast::http::verb method, std::string_view path);
// The rows of the REST scope (1 to 27) in order.
std::optional<RouteMatch> match_scope(boost::beast::http::verb method, std::string_view path);

// The range tail rule ".+-.+" over a whole text.
bool is_range_tail(std::string_view text) noexcept;

}  // namespace vadu_server::http
