// Feeds raw bytes to the request pipeline that the server runs on its sockets: HTTP parsing,
// path normalisation, the cross-origin layer, the bearer check, route matching, path values,
// body framing, decoding and reading. No socket and no bus. Every outcome must be a
// well-formed answer or a complete call.

#include <ostream>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

#include "api/route_pipeline.hpp"
#include "api/routes.hpp"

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
    // Every placeholder of the pattern has its value, in range, and no other value is there.
    const struct {
        std::string_view name;
        Placeholder placeholder;
    } placeholders[] = {
        {"{connection_type}", Placeholder::ConnectionType},
        {"{handle_str}", Placeholder::HandleStr},
        {"{socket_addr}", Placeholder::SocketAddr},
        {"{vadu_addr}", Placeholder::VaduAddr},
        {"{mem_type}", Placeholder::MemType},
        {"{param}", Placeholder::Param},
        {"{bit}", Placeholder::Bit},
        {"{param_range", Placeholder::ParamRange},
    };
    for (const auto& ph : placeholders) {
        if (needs(ph.name) != v.has(ph.placeholder)) __builtin_trap();
    }
    if (v.has(Placeholder::Bit) && v.bit() > 15) __builtin_trap();
    if (v.has(Placeholder::Param) && v.param() > vadu::MAX_PARAMETER) __builtin_trap();
    if (v.has(Placeholder::ParamRange) && (v.param_range().is_empty() || v.param_range().end > 16384)) {
        __builtin_trap();
    }
    const BodyRules rules = row.body;
    if (rules.shape == BodyShape::Value || rules.shape == BodyShape::JsonText) {
        if (!std::holds_alternative<DataValue>(call.body)) __builtin_trap();
    } else if (rules.shape == BodyShape::GeneralMessage) {
        if (!std::holds_alternative<GeneralMessageData>(call.body)) __builtin_trap();
    } else if (!std::holds_alternative<std::monostate>(call.body)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto out = run_pipeline(bytes, (data[0] & 1) ? &fuzz_token() : nullptr);
    if (!out) return 0;  // the bytes end inside the header
    if (auto* res = std::get_if<Response>(&*out)) {
        const unsigned s = res->result_int();
        if (s != 200 && s != 400 && s != 401 && s != 404 && s != 413) __builtin_trap();
        if (s == 401 && (*res)[bh::field::www_authenticate] != "Bearer") __builtin_trap();
        if (res->has_content_length() &&
            res->body().size() != std::stoull(std::string((*res)[bh::field::content_length]))) {
            __builtin_trap();
        }
    } else {
        check_call(std::get<RouteCall>(*out));
    }
    return 0;
}
