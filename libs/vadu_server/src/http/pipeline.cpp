#include "vadu_server/http/pipeline.hpp"

#include "vadu_server/http/cors.hpp"
#include "vadu_server/http/uri.hpp"

namespace vadu_server::http {

namespace bh = boost::beast::http;

namespace {

std::optional<std::string_view> header(const bh::fields& f, bh::field name) {
    const auto it = f.find(name);
    if (it == f.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

std::variant<Response, Routed> routed_or_404(const RouteMatch& m) {
    auto values = extract_path_values(m);
    if (!values) return plain_text(Status::not_found, std::move(values.error()));
    return Routed{m.route, std::move(*values), body_rules(m.route)};
}

}  // namespace

ContentCoding request_coding(const bh::fields& headers) {
    const auto v = header(headers, bh::field::content_encoding);
    return v ? content_coding_of(*v) : ContentCoding::Identity;
}

std::variant<Response, Routed> route_request(bh::verb method, std::string_view target, const bh::fields& headers,
                                             const AuthToken* token) {
    if (auto preflight = cors_preflight(method, headers)) return std::move(*preflight);

    const std::string path = decode_path_for_matching(split_target(target).path);
    if (auto m = match_top_level(method, path)) return routed_or_404(*m);

    if (token && !bearer_check(header(headers, bh::field::authorization), *token)) return unauthorized();

    auto m = match_scope(method, path);
    if (!m) return no_route();
    return routed_or_404(*m);
}

std::variant<Response, RouteCall> read_route_body(Routed routed, const bh::fields& headers,
                                                  std::string_view decoded_body) {
    auto body = read_body(routed.body, header(headers, bh::field::content_type), decoded_body);
    if (!body) return std::move(body.error());
    return RouteCall{routed.route, std::move(routed.values), std::move(*body)};
}

std::variant<Response, RouteCall> run_pipeline(bh::request<bh::string_body>& request, const AuthToken* token) {
    const std::string target = normalize_target(request.target());
    request.target(target);
    auto head = route_request(request.method(), target, request.base(), token);
    if (auto* answer = std::get_if<Response>(&head)) return std::move(*answer);
    Routed routed = std::move(std::get<Routed>(head));
    if (routed.body.shape == BodyShape::None) return RouteCall{routed.route, std::move(routed.values), {}};

    if (const auto length = header(request.base(), bh::field::content_length)) {
        std::uint64_t n = 0;
        for (char c : *length) {
            if (c < '0' || c > '9' || n > (std::uint64_t{1} << 56)) {
                n = ~std::uint64_t{0};
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (auto too_large = check_declared_length(routed.body, n)) return std::move(*too_large);
    }
    BodyCollector collector(routed.body, request_coding(request.base()));
    const std::string& raw = request.body();
    constexpr std::size_t kChunk = 8192;
    for (std::size_t pos = 0; pos < raw.size(); pos += kChunk) {
        const std::size_t n = std::min(kChunk, raw.size() - pos);
        if (auto e = collector.feed({reinterpret_cast<const std::uint8_t*>(raw.data()) + pos, n})) return std::move(*e);
    }
    if (auto e = collector.finish()) return std::move(*e);
    return read_route_body(std::move(routed), request.base(), collector.decoded());
}

}  // namespace vadu_server::http
