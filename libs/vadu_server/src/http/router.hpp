#pragma once
// Matching a request's method and path against a route table, rows tried in table order, each
// one method and one path pattern; the first match wins.
//
// A row matches when the method is equal and the whole pattern matches the whole path.
// "{name}" takes one non-empty segment; the range tail "{name:.+-.+}" takes the rest of the
// path, slashes included, when it holds a hyphen with at least one character on each side and
// no line feed. The path given to the router is the one of decode_path_for_matching (uri.hpp).
//
// The router sees of the table only what it is given: each row's method, pattern and scope,
// and the names its placeholders may take; a capture names its placeholder by the name's
// index among them.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace vadu_server::http {

// Where a row lies: at top level (no bearer check) or in the REST scope behind it.
enum class Scope : std::uint8_t { TopLevel, Bearer };

// One row of a route table as the router takes it.
struct RoutePattern {
    boost::beast::http::verb method;
    std::string_view pattern;
    Scope scope;
};

struct Capture {
    std::uint8_t placeholder;  // the index of its name among the router's placeholder names
    std::string_view text;     // as matched (a view into the matched path)
};

inline constexpr std::size_t MAX_CAPTURES = 6;

using Captures = std::array<Capture, MAX_CAPTURES>;

// A matched row, named by the table's own row type (its row number as an enumerator).
template <class Route>
struct PatternMatch {
    Route route;
    Captures captures{};
    std::size_t count = 0;  // captures in pattern order

    std::span<const Capture> values() const noexcept { return {captures.data(), count}; }
};

class Router {
public:
    // The rows in table order (the patterns must outlive the router). Throws
    // std::invalid_argument for a pattern with a placeholder not among `placeholders` or with
    // more than MAX_CAPTURES of them.
    Router(std::span<const RoutePattern> rows, std::span<const std::string_view> placeholders);

    // One row against a request.
    template <class Route>
    std::optional<PatternMatch<Route>> match_row(Route route, boost::beast::http::verb method,
                                                 std::string_view path) const {
        PatternMatch<Route> m{route};
        if (!match_row_at(static_cast<std::size_t>(route), method, path, m.captures, m.count)) return std::nullopt;
        return m;
    }

    // The rows of `scope` in table order.
    template <class Route>
    std::optional<PatternMatch<Route>> match(Scope scope, boost::beast::http::verb method,
                                             std::string_view path) const {
        PatternMatch<Route> m{};
        const auto row = match_in(scope, method, path, m.captures, m.count);
        if (!row) return std::nullopt;
        m.route = static_cast<Route>(*row);
        return m;
    }

private:
    enum class SegKind : std::uint8_t { Literal, Value, Tail };

    struct Segment {
        SegKind kind;
        std::string_view literal;
        std::uint8_t placeholder;
    };

    struct Row {
        boost::beast::http::verb method;
        Scope scope;
        std::vector<Segment> segments;
    };

    bool match_row_at(std::size_t row, boost::beast::http::verb method, std::string_view path, Captures& captures,
                      std::size_t& count) const;
    std::optional<std::size_t> match_in(Scope scope, boost::beast::http::verb method, std::string_view path,
                                        Captures& captures, std::size_t& count) const;

    std::vector<Row> rows_;
};

// The range tail rule ".+-.+" over a whole text.
bool is_range_tail(std::string_view text) noexcept;

}  // namespace vadu_server::http
