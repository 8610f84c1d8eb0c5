/*
 * Turns the text captured from a matched path into typed values. extract_path_values walks the
 * captures, decodes and parses each into its own optional slot of PathValues, and gives up with a
 * message at the first that fails. Slots that the pattern does not name stay empty, which is what
 * has() reports and what makes an accessor throw MissingPathValue.
 */
#include "api/path_values.hpp"

#include "http/uri.hpp"

namespace vadu_server::http {

std::string_view placeholder_text(Placeholder p) noexcept {
    switch (p) {
        case Placeholder::ConnectionType:
            return "{connection_type}";
        case Placeholder::HandleStr:
            return "{handle_str}";
        case Placeholder::SocketAddr:
            return "{socket_addr}";
        case Placeholder::VaduAddr:
            return "{vadu_addr}";
        case Placeholder::MemType:
            return "{mem_type}";
        case Placeholder::Param:
            return "{param}";
        case Placeholder::Bit:
            return "{bit}";
        case Placeholder::ParamRange:
            return "{param_range}";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is left without a case.
    return "{?}";
}

MissingPathValue::MissingPathValue(Placeholder p)
    : std::logic_error("the route's pattern has no " + std::string(placeholder_text(p))) {}

bool PathValues::has(Placeholder p) const noexcept {
    switch (p) {
        case Placeholder::ConnectionType:
            return connection_type_.has_value();
        case Placeholder::HandleStr:
            return handle_str_.has_value();
        case Placeholder::SocketAddr:
            return socket_addr_.has_value();
        case Placeholder::VaduAddr:
            return vadu_addr_.has_value();
        case Placeholder::MemType:
            return mem_type_.has_value();
        case Placeholder::Param:
            return param_.has_value();
        case Placeholder::Bit:
            return bit_.has_value();
        case Placeholder::ParamRange:
            return param_range_.has_value();
    }
    return false;
}

errors::Result<PathValues, std::string> extract_path_values(const RouteMatch& match) {
    PathValues v;
    // Stores a parse result, or hands on its message.
    auto take = [](auto& slot, auto parsed) -> std::optional<std::string> {
        if (!parsed) return std::string(std::move(parsed.error()));
        slot = std::move(*parsed);
        return std::nullopt;
    };
    // Overwritten by each capture that needs decoding, so a view from decoded() holds only until
    // its next call. A value that outlives its case must own its text, as handle_str_ does by
    // copying.
    std::string scratch;
    // The capture percent-decoded; the capture itself when that changes nothing.
    auto decoded = [&](std::string_view text) -> std::string_view {
        if (decodes_to_itself(text)) return text;
        scratch = percent_decode_lossy(text);
        return scratch;
    };
    for (const Capture& c : match.values()) {
        // Fresh for each capture and empty on success. The HandleStr case never sets it, since
        // that text is stored without being parsed.
        std::optional<std::string> failed;
        switch (placeholder_of(c)) {
            case Placeholder::ConnectionType:
                failed = take(v.connection_type_, parse_connection_type(c.text));
                break;
            case Placeholder::MemType:
                failed = take(v.mem_type_, parse_mem_type(c.text));
                break;
            case Placeholder::HandleStr:
                v.handle_str_ = std::string(decoded(c.text));
                break;
            case Placeholder::SocketAddr:
                failed = take(v.socket_addr_, parse_socket_addr(decoded(c.text)));
                break;
            case Placeholder::VaduAddr: {
                // Does not go through take: the error here has to be turned into text by
                // fmt_addr_parse_error, while take expects one that converts to a string directly.
                auto r = vadu::parse_bus_addr(decoded(c.text));
                if (!r) failed = std::string(vadu::fmt_addr_parse_error(r.error()));
                else v.vadu_addr_ = *r;
                break;
            }
            case Placeholder::Param:
                failed = take(v.param_, parse_param(decoded(c.text)));
                break;
            case Placeholder::Bit:
                failed = take(v.bit_, parse_bit(decoded(c.text)));
                break;
            case Placeholder::ParamRange:
                failed = take(v.param_range_, parse_param_range(decoded(c.text)));
                break;
        }
        if (failed) return errors::err(std::move(*failed));
    }
    return v;
}

}  // namespace vadu_server::http
