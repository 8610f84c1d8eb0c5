// The two routes that need no bus connection: the serial port list and the API document.

#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"
#include "platform/runtime.hpp"
#include "platform/serial_port.hpp"
#include "vadu_server/http/routes.hpp"

#if __has_include("vadu_server/api_document.hpp")
#include "vadu_server/api_document.hpp"
#define VADU_HTTP_HAS_API_DOCUMENT 1
#endif

namespace vadu_server::http {

std::string_view api_document_text() {
#ifdef VADU_HTTP_HAS_API_DOCUMENT
    return vadu_server::api_document();
#else
    return "openapi: 3.0.3\n"
           "info:\n"
           "  title: VADU Studio local API\n"
           "  description: The full API document is not part of this build yet.\n"
           "  version: 1.21.0\n"
           "paths: {}\n";
#endif
}

platform::awaitable<Reply> get_available_serial_ports(RouteCall&, RouteContext&) {
    // Enumeration may block: it runs on the blocking pool, never on the worker.
    auto listed = co_await platform::run_blocking([] { return std::optional(platform::list_serial_ports()); });
    auto& ports = *listed;
    if (!ports) co_return Reply{plain_text(Status::internal_server_error, ports.error().description)};
    nlohmann::json names = nlohmann::json::array();
    for (const auto& p : *ports) names.push_back(p.name);
    co_return Reply{json_response(Status::ok, platform::json_text(names))};
}

platform::awaitable<Reply> get_api(RouteCall&, RouteContext&) {
    co_return Reply{make_response(Status::ok, std::string(api_document_text()), TEXT_PLAIN)};
}

}  // namespace vadu_server::http
