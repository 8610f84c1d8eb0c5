#pragma once
// The typed path values of a matched route.
//
// Values are read in pattern order and the first failure ends the reading; its message is the
// whole body of a 404 plain-text answer. Each captured text is percent-decoded in full before
// it is parsed, except {connection_type} and {mem_type}, which are compared as matched.
// {handle_str} is kept as text: the route parses it itself.
//
// A route takes its values through the accessors, which throw MissingPathValue for a
// placeholder that its pattern does not hold: a handler bound to the wrong row fails its
// request (500), never reads an empty value.

#include <optional>
#include <stdexcept>
#include <string>

#include "errors/result.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"
#include "api/route_match.hpp"
#include "path_arguments.hpp"

namespace vadu_server::http {

class MissingPathValue : public std::logic_error {
public:
    explicit MissingPathValue(Placeholder p);
};

// "{vadu_addr}", ...
std::string_view placeholder_text(Placeholder p) noexcept;

class PathValues {
public:
    ConnectionType connection_type() const { return get(connection_type_, Placeholder::ConnectionType); }
    const std::string& handle_str() const { return get(handle_str_, Placeholder::HandleStr); }
    const GatewayAddr& socket_addr() const { return get(socket_addr_, Placeholder::SocketAddr); }
    vadu::BusAddr vadu_addr() const { return get(vadu_addr_, Placeholder::VaduAddr); }
    vadu::MemType mem_type() const { return get(mem_type_, Placeholder::MemType); }
    vadu::Param param() const { return get(param_, Placeholder::Param); }
    vadu::Bit bit() const { return get(bit_, Placeholder::Bit); }
    const vadu::ParamRange& param_range() const { return get(param_range_, Placeholder::ParamRange); }

    // Whether the request's pattern gave this value.
    bool has(Placeholder p) const noexcept;

private:
    template <class T>
    static const T& get(const std::optional<T>& v, Placeholder p) {
        if (!v) throw MissingPathValue(p);
        return *v;
    }

    friend errors::Result<PathValues, std::string> extract_path_values(const RouteMatch& match);

    std::optional<ConnectionType> connection_type_;
    std::optional<std::string> handle_str_;
    std::optional<GatewayAddr> socket_addr_;
    std::optional<vadu::BusAddr> vadu_addr_;
    std::optional<vadu::MemType> mem_type_;
    std::optional<vadu::Param> param_;
    std::optional<vadu::Bit> bit_;
    std::optional<vadu::ParamRange> param_range_;
};

// The values, or the message of the first that does not parse.
errors::Result<PathValues, std::string> extract_path_values(const RouteMatch& match);

}  // namespace vadu_server::http
