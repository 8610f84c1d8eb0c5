#include "desktop_context/url.hpp"

#include "desktop_context/glob.hpp"

#include <charconv>

namespace desktop_context {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Splits "scheme:rest"; the scheme is lower-cased.
std::optional<std::pair<std::string, std::string_view>> split_scheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !is_alpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::pair{lowered(text.substr(0, colon)), text.substr(colon + 1)};
}

bool is_host_char(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::optional<std::uint16_t> parse_port(std::string_view s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// RFC 3986 section 5.2.4, for a path that starts with '/'.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    bool trailing_slash = false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view seg = path.substr(start, end - start);
        const bool last = end == path.size();
        if (seg == ".") {
            trailing_slash = last;
        } else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailing_slash = last;
        } else {
            out.push_back(seg);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string result = "/";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) result += '/';
        result += out[i];
    }
    if (trailing_slash && !out.empty()) result += '/';
    return result;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '\\') return std::nullopt;
    }
    auto split = split_scheme(text);
    if (!split) return std::nullopt;
    Url url;
    url.scheme = std::move(split->first);
    std::string_view rest = split->second;
    if (!rest.starts_with("//")) {
        url.opaque = std::string(rest);
        return url;
    }
    url.hierarchical = true;
    rest.remove_prefix(2);
    const std::size_t auth_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, auth_end);
    rest.remove_prefix(auth_end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host, port;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        for (const char c : authority.substr(1, close - 1)) {
            if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            has_port = true;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port = authority.substr(colon + 1);
        }
        if (host.empty()) return std::nullopt;
        for (const char c : host) {
            if (!is_host_char(c)) return std::nullopt;
        }
    }
    url.host = lowered(host);
    if (has_port) {
        url.port = parse_port(port);
        if (!url.port) return std::nullopt;
    }

    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = rest.empty() ? std::string("/") : remove_dot_segments(rest);
    return url;
}

std::string Url::text() const {
    std::string out = scheme + ':';
    if (!hierarchical) return out + opaque;
    out += "//" + host;
    if (port) out += ':' + std::to_string(*port);
    out += path;
    if (query) out += '?' + *query;
    if (fragment) out += '#' + *fragment;
    return out;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '\\') return std::nullopt;
    }
    auto split = split_scheme(text);
    if (!split) return std::nullopt;
    UrlPattern p;
    p.text_ = std::string(text);
    p.scheme_ = std::move(split->first);
    std::string_view rest = split->second;
    if (!rest.starts_with("//")) {
        if (rest.empty()) return std::nullopt;
        p.opaque_ = std::string(rest);
        return p;
    }
    p.hierarchical_ = true;
    rest.remove_prefix(2);
    if (rest.find_first_of("?#@") != std::string_view::npos) return std::nullopt;
    const std::size_t host_end = std::min(rest.find_first_of(":/"), rest.size());
    const std::string_view host = rest.substr(0, host_end);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        if (!is_host_char(c) && c != '*' && c != '?') return std::nullopt;
    }
    p.host_ = lowered(host);
    rest.remove_prefix(host_end);
    if (rest.starts_with(':')) {
        const std::size_t port_end = std::min(rest.find('/'), rest.size());
        const std::string_view port = rest.substr(1, port_end - 1);
        if (port != "*" && !parse_port(port)) return std::nullopt;
        p.port_ = std::string(port);
        rest.remove_prefix(port_end);
    }
    if (!rest.empty()) {
        p.path_ = split_segments(rest);
        for (const auto& seg : *p.path_) {
            if (seg == "." || seg == "..") return std::nullopt;
        }
    }
    return p;
}

bool UrlPattern::matches(const Url& url) const {
    if (url.scheme != scheme_ || url.hierarchical != hierarchical_) return false;
    if (!hierarchical_) return glob_match(opaque_, url.opaque);
    if (!glob_match(host_, url.host)) return false;
    if (port_ && *port_ != "*") {
        if (!url.port || *url.port != *parse_port(*port_)) return false;
    }
    if (path_ && !segment_glob_match(*path_, split_segments(url.path))) return false;
    return true;
}

bool UrlPattern::matches(std::string_view url) const {
    const auto parsed = parse_url(url);
    return parsed && matches(*parsed);
}

}  // namespace desktop_context
