// Feeds raw bytes to the request pipeline as the server reads them from a socket: HTTP
// parsing, path normalisation, the cross-origin layer, the bearer check, route matching, path
// values, body decoding and body reading. No socket and no bus: the pipeline is a pure
// function of the request. Every outcome must be a well-formed answer or a complete call.

#include <ostream>

#include <array>
#include <cstddef>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "vadu_server/http/cors.hpp"
#include "vadu_server/http/pipeline.hpp"

namespace {

namespace bh = boost::beast::http;
using namespace vadu_server::http;

const AuthToken& fuzz_token() {
    static const auto token = [] {
        std::array<std::uint8_t, AUTH_TOKEN_SIZE> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
        return new_auth_token(bytes);  // AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=
    }();
    return *token;
}

void check_call(const RouteCall& call) {
    const auto& v = call.values;
    const RouteRow& row = route_row(call.route);
    const std::string_view p = row.pattern;
    auto needs = [&](std::string_view name) { return p.find(name) != std::string_view::npos; };
    if (needs("{connection_type}") && !v.connection_type) __builtin_trap();
    if (needs("{socket_addr}") && !v.socket_addr) __builtin_trap();
    if (needs("{vadu_addr}") && !v.vadu_addr) __builtin_trap();
    if (needs("{mem_type}") && !v.mem_type) __builtin_trap();
    if (needs("{bit}") && (!v.bit || *v.bit > 15)) __builtin_trap();
    if (needs("{param}") && (!v.param || *v.param > vadu::MAX_PARAMETER)) __builtin_trap();
    if (needs("{param_range") && (!v.param_range || v.param_range->is_empty() || v.param_range->end > 16384)) {
        __builtin_trap();
    }
    const BodyRules rules = body_rules(call.route);
    if (rules.shape == BodyShape::Value || rules.shape == BodyShape::JsonText) {
        if (!std::holds_alternative<DataValue>(call.body)) __builtin_trap();
    } else if (rules.shape == BodyShape::GeneralMessage) {
        if (!std::holds_alternative<GeneralMessageData>(call.body)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bh::request_parser<bh::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(4 * 1024 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (used < size && !parser.is_done()) {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec == bh::error::need_more) {
            ec = {};
            break;
        }
        if (ec || n == 0) break;
        used += n;
    }
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;

    auto request = parser.release();
    const bh::fields headers = request.base();
    auto out = run_pipeline(request, (data[0] & 1) ? &fuzz_token() : nullptr);
    if (auto* res = std::get_if<Response>(&out)) {
        cors_decorate(headers, res->base());
        const unsigned s = res->result_int();
        if (s != 200 && s != 400 && s != 401 && s != 404 && s != 413) __builtin_trap();
        if (s == 401 && (*res)[bh::field::www_authenticate] != "Bearer") __builtin_trap();
        if (res->has_content_length() && res->body().size() != std::stoull(std::string((*res)[bh::field::content_length]))) {
            __builtin_trap();
        }
    } else {
        check_call(std::get<RouteCall>(out));
    }
    return 0;
}
