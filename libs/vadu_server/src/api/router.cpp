/*
 * Matches a method and a path against the patterns of the route table. The patterns are compiled
 * into segments once, on first use; match_in then filters the rows by scope, method and segment
 * count, and match_row walks the remaining candidates segment by segment. Captures are views into
 * the given path, so its text must outlive the RouteMatch.
 */
#include "api/router.hpp"

#include <algorithm>
#include <vector>

#include "api/routes.hpp"

namespace vadu_server::http {

namespace verb_ns = boost::beast::http;
using verb_ns::verb;

namespace {

enum class SegKind : std::uint8_t { Literal, Value, Tail };

// `literal` is set for Literal only and views the pattern's text, which must therefore outlive the
// compiled table. `placeholder` counts for Value and Tail only; a Literal carries ConnectionType
// as a filler.
struct Segment {
    SegKind kind;
    std::string_view literal;
    Placeholder placeholder;
};

Placeholder placeholder_of(std::string_view name) {
    if (name == "connection_type") return Placeholder::ConnectionType;
    if (name == "handle_str") return Placeholder::HandleStr;
    if (name == "socket_addr") return Placeholder::SocketAddr;
    if (name == "vadu_addr") return Placeholder::VaduAddr;
    if (name == "mem_type") return Placeholder::MemType;
    if (name == "param") return Placeholder::Param;
    if (name == "bit") return Placeholder::Bit;
    // A new placeholder needs its own line above, or its captures would be filed as ParamRange.
    return Placeholder::ParamRange;  // "param_range" and its tail form
}

std::vector<Segment> compile(std::string_view pattern) {
    std::vector<Segment> segs;
    std::size_t pos = 1;  // after the leading "/"
    // For "/x/{bit}" the first round takes "x" (pos 1, slash 2) and the second "{bit}" (pos 3,
    // slash 8); pos 9 then ends the loop. Because pos may equal the size, a pattern ending in "/"
    // gets an empty literal as its last segment.
    while (pos <= pattern.size()) {
        auto slash = pattern.find('/', pos);
        if (slash == std::string_view::npos) slash = pattern.size();
        const std::string_view seg = pattern.substr(pos, slash - pos);
        if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
            const std::string_view inner = seg.substr(1, seg.size() - 2);
            const auto colon = inner.find(':');
            if (colon != std::string_view::npos) {
                // The text after the colon is not read: a segment with a colon becomes a tail that
                // is_range_tail checks.
                segs.push_back({SegKind::Tail, {}, placeholder_of(inner.substr(0, colon))});
            } else {
                segs.push_back({SegKind::Value, {}, placeholder_of(inner)});
            }
        } else {
            segs.push_back({SegKind::Literal, seg, Placeholder::ConnectionType});
        }
        pos = slash + 1;
    }
    return segs;
}

const std::array<std::vector<Segment>, ROUTE_COUNT>& compiled() {
    static const auto table = [] {
        std::array<std::vector<Segment>, ROUTE_COUNT> t;
        for (const RouteRow& row : route_table()) t[static_cast<std::size_t>(row.route)] = compile(row.pattern);
        return t;
    }();
    return table;
}

}  // namespace

bool is_range_tail(std::string_view text) noexcept {
    if (text.size() < 3) return false;
    if (text.find('\n') != std::string_view::npos) return false;
    // A hyphen with something before and after it.
    const auto hyphen = text.find('-', 1);
    // Testing the first hyphen from index 1 is enough, for if it is the last character there is no
    // later one. "1-5" passes; "-15" and "15-" fail.
    return hyphen != std::string_view::npos && hyphen + 1 < text.size();
}

std::optional<RouteMatch> match_row(Route route, verb method, std::string_view path) {
    if (method != route_row(route).method) return std::nullopt;
    if (path.empty() || path.front() != '/') return std::nullopt;
    const auto& segs = compiled()[static_cast<std::size_t>(route)];
    RouteMatch m{route};
    std::size_t pos = 1;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        if (pos > path.size()) return std::nullopt;  // the path ended before the pattern
        if (s.kind == SegKind::Tail) {
            const std::string_view rest = path.substr(pos);
            if (!is_range_tail(rest)) return std::nullopt;
            m.captures[m.count++] = {s.placeholder, rest};
            // One past the end, just as after a last ordinary segment, so the final check passes.
            // A pattern segment after a tail could never match.
            pos = path.size() + 1;
            continue;
        }
        auto slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view seg = path.substr(pos, slash - pos);
        if (s.kind == SegKind::Literal) {
            if (seg != s.literal) return std::nullopt;
        } else {
            // With "/x/" pos reaches 3, the path's size, and the segment is empty: a placeholder
            // refuses it, while an empty literal would accept it.
            if (seg.empty()) return std::nullopt;
            // A pattern may hold at most MAX_CAPTURES placeholders, the size of this array.
            m.captures[m.count++] = {s.placeholder, seg};
        }
        pos = slash + 1;
    }
    // The whole path must be used: the last segment ended at the path's end.
    if (pos != path.size() + 1) return std::nullopt;
    return m;
}

namespace {

// Whether a path of `segments` segments can match the row at all: each segment of a pattern
// takes one of the path's, a range tail (always the last) one or more.
bool may_match(Route route, std::size_t segments) {
    const auto& segs = compiled()[static_cast<std::size_t>(route)];
    // A three-segment pattern with a tail keeps "/a/b/1-2/3" with its four segments, as the tail
    // can take "1-2/3".
    if (!segs.empty() && segs.back().kind == SegKind::Tail) return segments >= segs.size();
    return segments == segs.size();
}

std::optional<RouteMatch> match_in(Scope scope, verb method, std::string_view path) {
    // A path that starts with "/" has a segment after each "/".
    const auto segments = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    for (const RouteRow& row : route_table()) {
        // The method and segment tests drop only rows that match_row would refuse anyway. The
        // scope is tested nowhere else, so this line alone keeps the two scopes apart.
        if (row.scope != scope || row.method != method || !may_match(row.route, segments)) continue;
        if (auto m = match_row(row.route, method, path)) return m;
    }
    return std::nullopt;
}

}  // namespace

std::optional<RouteMatch> match_top_level(verb method, std::string_view path) {
    return match_in(Scope::TopLevel, method, path);
}

std::optional<RouteMatch> match_scope(verb method, std::string_view path) {
    return match_in(Scope::Bearer, method, path);
}

}  // namespace vadu_server::http
