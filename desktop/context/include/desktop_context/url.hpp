#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_context {

// A URL as the scope matchers see it. Parsing is deliberately strict: whatever is ambiguous
// (user info, backslashes, percent signs or non-ASCII in the host, white space or control
// characters anywhere, a port outside 1..65535 digits) does not parse, and so matches nothing.
struct Url {
    std::string scheme;  // lower case
    // "scheme://authority/path?query#fragment"; otherwise an opaque URL such as "mailto:a@b".
    bool hierarchical = false;
    std::string host;                   // lower case; IPv6 literals keep their brackets
    std::optional<std::uint16_t> port;  // absent when the URL names none
    std::string path;                   // "/" at least; dot segments removed
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string opaque;  // everything after "scheme:" of an opaque URL

    std::string text() const;
    friend bool operator==(const Url&, const Url&) = default;
};

std::optional<Url> parse_url(std::string_view text);

// A URL pattern of a scope entry:
//   "scheme:<glob>"                       an opaque pattern; the glob covers the rest of the URL
//   "scheme://<host glob>[:<port>][<path>]" a hierarchical pattern
// The scheme is literal. In the host, '*' matches any run of characters. The port is "*" (any
// port, or none) or a number. The path is a glob by segments ('*' within one segment, "**" any
// number of segments). Parts that the pattern leaves out are not constrained: "http://*" is any
// http URL; query and fragment are never constrained.
class UrlPattern {
public:
    static std::optional<UrlPattern> parse(std::string_view text);

    bool matches(const Url& url) const;
    bool matches(std::string_view url) const;  // false when the text does not parse
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
    std::string scheme_;
    bool hierarchical_ = false;
    std::string host_;  // glob; "*" when the pattern has none after "//"
    std::optional<std::string> port_;
    std::optional<std::vector<std::string>> path_;  // segment globs
    std::string opaque_;                            // glob over the opaque part
};

}  // namespace desktop_context
