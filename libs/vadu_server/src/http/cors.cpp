/*
 * Answers cross-origin preflights and adds the cross-origin headers to other responses.
 * cors_preflight decides from the method and the request fields: nullopt hands the request on,
 * anything else is a complete 200 or 400 response. cors_decorate works on an existing response and
 * leaves it alone when it already has an allow-origin field, so it can run on a preflight answer
 * without doubling Vary. No state is kept between calls.
 */
#include "http/cors.hpp"

#include <string>

#include "text/text.hpp"

namespace vadu_server::http {

namespace field_ns = boost::beast::http;
using field_ns::field;

namespace {

bool is_tchar(unsigned char c) noexcept {
    if (std::isalnum(c)) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// A header value that converts to text: visible ASCII, space and tab.
bool is_visible_text(std::string_view v) noexcept {
    for (unsigned char c : v) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

void add_vary(field_ns::fields& response) {
    const auto it = response.find(field::vary);
    if (it == response.end()) {
        response.set(field::vary, CORS_VARY);
    } else {
        // The old value is copied first because set() replaces the field that it->value() points
        // into. Appending keeps what a handler already put in Vary.
        std::string value(it->value());
        value += ", ";
        value.append(CORS_VARY);
        response.set(field::vary, value);
    }
}

// The returned view points into the storage of f, so it must not outlive the fields or a change to
// them.
std::optional<std::string_view> first(const field_ns::fields& f, field name) {
    const auto it = f.find(name);
    if (it == f.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

bool is_method_token(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!is_tchar(c)) return false;
    }
    return true;
}

std::optional<Response> cors_preflight(field_ns::verb method, const field_ns::fields& request) {
    if (method != field_ns::verb::options) return std::nullopt;
    const auto acrm = first(request, field::access_control_request_method);
    // A missing or malformed method makes this an ordinary OPTIONS request, not an error. A
    // well-formed but unlisted one, such as "PATCH", gets the 400 below.
    if (!acrm || !is_method_token(*acrm)) return std::nullopt;

    static constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "OPTIONS", "DELETE"};
    bool method_ok = false;
    // The comparison is case-sensitive, so "get" is refused.
    for (auto m : kMethods) method_ok = method_ok || *acrm == m;
    if (!method_ok) return plain_text(Status::bad_request, std::string(CORS_METHOD_NOT_ALLOWED));

    if (const auto acrh = first(request, field::access_control_request_headers)) {
        if (!is_visible_text(*acrh)) return plain_text(Status::bad_request, std::string(CORS_HEADERS_INVALID));
        bool any = false;
        bool all_allowed = true;
        std::size_t start = 0;
        for (;;) {
            auto comma = acrh->find(',', start);
            const bool last = comma == std::string_view::npos;
            if (last) comma = acrh->size();
            const std::string_view name = text::trim_blanks(acrh->substr(start, comma - start));
            // An empty name is no token, so an empty header value, "a,,b" and a trailing comma all
            // end here as invalid.
            if (!is_method_token(name)) {  // header names are tokens too
                return plain_text(Status::bad_request, std::string(CORS_HEADERS_INVALID));
            }
            any = true;
            if (!text::ascii_iequals(name, "authorization") && !text::ascii_iequals(name, "content-type"))
                all_allowed = false;
            if (last) break;
            start = comma + 1;
        }
        if (!any) return plain_text(Status::bad_request, std::string(CORS_HEADERS_INVALID));
        // Checked after the loop so that a malformed name anywhere wins over a disallowed one:
        // "x-a, b@d" is reported as invalid, not as not allowed.
        if (!all_allowed) return plain_text(Status::bad_request, std::string(CORS_HEADERS_NOT_ALLOWED));
    }

    Response res = make_response(Status::ok);
    if (const auto origin = request.find(field::origin); origin != request.end()) {
        res.set(field::access_control_allow_origin, origin->value());
    }
    res.set(field::access_control_allow_methods, CORS_ALLOW_METHODS);
    res.set(field::access_control_allow_headers, CORS_ALLOW_HEADERS);
    add_vary(res.base());
    return res;
}

void cors_decorate(const field_ns::fields& request, field_ns::fields& response) {
    const auto origin = request.find(field::origin);
    if (origin == request.end()) return;
    // A preflight answer of this layer carries its headers already.
    if (response.find(field::access_control_allow_origin) != response.end()) return;
    response.set(field::access_control_allow_origin, origin->value());
    add_vary(response);
}

}  // namespace vadu_server::http
