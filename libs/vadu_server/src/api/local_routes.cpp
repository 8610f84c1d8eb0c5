// The two routes that need no bus connection: the serial port list and the API document.

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "runtime/runtime.hpp"
#include "io/serial_port.hpp"
#include "vadu_server/api_document.hpp"
#include "api/routes.hpp"

namespace vadu_server::http {

runtime::awaitable<Reply> get_available_serial_ports(RouteCall&, RouteContext&) {
    // Enumeration may block: it runs on the blocking pool, never on the worker.
    auto listed = co_await runtime::run_blocking([] { return std::optional(io::list_serial_ports()); });
    auto& ports = *listed;
    if (!ports) co_return Reply{plain_text(Status::internal_server_error, ports.error().description)};
    nlohmann::json names = nlohmann::json::array();
    for (const auto& p : *ports) names.push_back(p.name);
    co_return Reply{json_response(Status::ok, text::json_text(names))};
}

runtime::awaitable<Reply> get_api(RouteCall&, RouteContext&) {
    co_return Reply{make_response(Status::ok, std::string(api_document()), TEXT_PLAIN)};
}

}  // namespace vadu_server::http
