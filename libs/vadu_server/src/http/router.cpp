/*
 * Compiles route patterns into rows of segments once, then matches request paths against them. The
 * constructor splits each pattern at its slashes and throws on an unknown placeholder or on too
 * many of them. match_in() goes through the rows in table order, drops those whose scope, method
 * or segment count cannot fit, and lets match_row_at() compare the rest segment by segment and
 * record the captures.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vadu_server::http {

using boost::beast::http::verb;

namespace {

// The position in `placeholders` is the number a capture carries, so whatever reads the captures
// depends on that list's order.
std::uint8_t placeholder_index(std::string_view name, std::span<const std::string_view> placeholders,
                               std::string_view pattern) {
    const auto it = std::find(placeholders.begin(), placeholders.end(), name);
    if (it == placeholders.end()) {
        throw std::invalid_argument("unknown placeholder {" + std::string(name) + "} in " + std::string(pattern));
    }
    return static_cast<std::uint8_t>(it - placeholders.begin());
}

}  // namespace

Router::Router(std::span<const RoutePattern> rows, std::span<const std::string_view> placeholders) {
    rows_.reserve(rows.size());
    for (const RoutePattern& row : rows) {
        const std::string_view pattern = row.pattern;
        std::vector<Segment> segs;
        std::size_t values = 0;
        std::size_t pos = 1;  // after the leading "/"
        // The `<=` lets a trailing slash yield one more, empty literal segment: "/a/" becomes "a"
        // and "", and "/" alone becomes "".
        while (pos <= pattern.size()) {
            auto slash = pattern.find('/', pos);
            if (slash == std::string_view::npos) slash = pattern.size();
            const std::string_view seg = pattern.substr(pos, slash - pos);
            if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
                const std::string_view inner = seg.substr(1, seg.size() - 2);
                // A colon makes the placeholder a range tail; what follows the colon is not looked
                // at.
                const auto colon = inner.find(':');
                const bool tail = colon != std::string_view::npos;
                const std::string_view name = tail ? inner.substr(0, colon) : inner;
                // match_row_at() relies on this limit when it writes its captures.
                if (++values > MAX_CAPTURES) {
                    throw std::invalid_argument("too many placeholders in " + std::string(pattern));
                }
                segs.push_back(
                    {tail ? SegKind::Tail : SegKind::Value, {}, placeholder_index(name, placeholders, pattern)});
            } else {
                segs.push_back({SegKind::Literal, seg, 0});
            }
            pos = slash + 1;
        }
        rows_.push_back({row.method, row.scope, std::move(segs)});
    }
}

// The search starts at index 1, so a leading hyphen cannot be the separator: "1-2" and "-1-2"
// pass, "-12" and "12-" do not.
bool is_range_tail(std::string_view text) noexcept {
    if (text.size() < 3) return false;
    if (text.find('\n') != std::string_view::npos) return false;
    // A hyphen with something before and after it.
    const auto hyphen = text.find('-', 1);
    return hyphen != std::string_view::npos && hyphen + 1 < text.size();
}

// `captures` and `count` mean something only when this returns true; a failed try can leave
// partial entries behind.
bool Router::match_row_at(std::size_t row, verb method, std::string_view path, Captures& captures,
                          std::size_t& count) const {
    const Row& r = rows_[row];
    if (method != r.method) return false;
    if (path.empty() || path.front() != '/') return false;
    count = 0;
    std::size_t pos = 1;
    for (const Segment& s : r.segments) {
        if (pos > path.size()) return false;  // the path ended before the pattern
        if (s.kind == SegKind::Tail) {
            const std::string_view rest = path.substr(pos);
            if (!is_range_tail(rest)) return false;
            captures[count++] = {s.placeholder, rest};
            pos = path.size() + 1;
            continue;
        }
        auto slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view seg = path.substr(pos, slash - pos);
        if (s.kind == SegKind::Literal) {
            if (seg != s.literal) return false;
        } else {
            if (seg.empty()) return false;
            captures[count++] = {s.placeholder, seg};
        }
        // For "/a/b", 4 long, pos goes 1, 3, 5, and size + 1 means used up. On the same pattern
        // "/a/b/" stops at 5 instead of 6 and fails.
        pos = slash + 1;
    }
    // The whole path must be used: the last segment ended at the path's end.
    return pos == path.size() + 1;
}

std::optional<std::size_t> Router::match_in(Scope scope, verb method, std::string_view path, Captures& captures,
                                            std::size_t& count) const {
    // A path that starts with "/" has a segment after each "/". Each segment of a pattern takes
    // one of the path's, a range tail (always the last) one or more.
    const auto segments = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    // The first fitting row wins, so where two rows fit one path, their table order decides.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.scope != scope || r.method != method) continue;
        const bool tail = !r.segments.empty() && r.segments.back().kind == SegKind::Tail;
        // A tail row of 2 segments still takes "/a/1-2/3" with its 3, while a row without a tail
        // needs the exact number.
        if (tail ? segments < r.segments.size() : segments != r.segments.size()) continue;
        if (match_row_at(i, method, path, captures, count)) return i;
    }
    return std::nullopt;
}

}  // namespace vadu_server::http
