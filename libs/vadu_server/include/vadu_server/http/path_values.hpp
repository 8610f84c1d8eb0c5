#pragma once
// The typed path values of a matched route.
//
// Values are read in pattern order and the first failure ends the reading; its message is the
// whole body of a 404 plain-text answer. Each captured text is percent-decoded in full before
// it is parsed, except {connection_type} and {mem_type}, which are compared as matched.
// {handle_str} is kept as text: the route parses it itself.

#include <optional>
#include <string>

#include "platform/result.hpp"
#include "vadu/params.hpp"
#include "vadu/selectors.hpp"
#include "vadu_server/http/router.hpp"
#include "vadu_server/types.hpp"

namespace vadu_server::http {

struct PathValues {
    std::optional<ConnectionType> connection_type;
    std::string handle_str;
    std::optional<GatewayAddr> socket_addr;
    std::optional<vadu::BusAddr> vadu_addr;
    std::optional<vadu::MemType> mem_type;
    std::optional<vadu::Param> param;
    std::optional<vadu::Bit> bit;
    std::optional<vadu::ParamRange> param_range;
};

// The values, or the message of the first that does not parse.
platform::Result<PathValues, std::string> extract_path_values(const RouteMatch& match);

}  // namespace vadu_server::http
