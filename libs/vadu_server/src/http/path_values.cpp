/*
 * Turns the text captures of a matched route into typed values, one field of PathValues per
 * placeholder kind. Each capture is handled by its kind, mostly after percent-decoding, and the
 * first that does not parse ends the whole extraction with its message.
 */
#include "vadu_server/http/path_values.hpp"

#include "vadu_server/http/uri.hpp"

namespace vadu_server::http {

// Fields whose placeholder is not in the route keep their initial state, and a failure drops the
// values read before it.
platform::Result<PathValues, std::string> extract_path_values(const RouteMatch& match) {
    PathValues v;
    for (const Capture& c : match.values()) {
        switch (c.placeholder) {
            case Placeholder::ConnectionType: {
                // Read without percent-decoding, like MemType below: an escaped spelling reaches
                // the parser with its escapes.
                auto r = parse_connection_type(c.text);
                if (!r) return platform::err(std::move(r.error()));
                v.connection_type = *r;
                break;
            }
            case Placeholder::MemType: {
                auto r = parse_mem_type(c.text);
                if (!r) return platform::err(std::move(r.error()));
                v.mem_type = *r;
                break;
            }
            case Placeholder::HandleStr:
                // Taken as decoded text with no parser behind it, so this case returns no error.
                v.handle_str = percent_decode_lossy(c.text);
                break;
            case Placeholder::SocketAddr: {
                auto r = parse_socket_addr(percent_decode_lossy(c.text));
                if (!r) return platform::err(std::move(r.error()));
                v.socket_addr = *r;
                break;
            }
            case Placeholder::VaduAddr: {
                auto r = vadu::parse_bus_addr(percent_decode_lossy(c.text));
                if (!r) return platform::err(std::string(vadu::fmt_addr_parse_error(r.error())));
                v.vadu_addr = *r;
                break;
            }
            case Placeholder::Param: {
                auto r = parse_param(percent_decode_lossy(c.text));
                if (!r) return platform::err(std::move(r.error()));
                v.param = *r;
                break;
            }
            case Placeholder::Bit: {
                auto r = parse_bit(percent_decode_lossy(c.text));
                if (!r) return platform::err(std::move(r.error()));
                v.bit = *r;
                break;
            }
            case Placeholder::ParamRange: {
                auto r = parse_param_range(percent_decode_lossy(c.text));
                if (!r) return platform::err(std::move(r.error()));
                v.param_range = *r;
                break;
            }
        }
    }
    return v;
}

}  // namespace vadu_server::http
