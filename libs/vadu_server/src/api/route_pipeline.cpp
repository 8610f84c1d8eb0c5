/*
 * Binds the generic pipeline to the route table, answering its questions about a route from that
 * route's row.
 */
#include "api/route_pipeline.hpp"

#include "api/routes.hpp"

namespace vadu_server::http {

BodyRules ApiRoutes::body(Route route) noexcept { return route_row(route).body; }

std::string_view ApiRoutes::name(Route route) noexcept { return route_row(route).name; }

std::optional<std::variant<Response, RouteCall>> run_pipeline(std::string_view request, const AuthToken* token) {
    return http::run_pipeline<ApiRoutes>(request, token);
}

}  // namespace vadu_server::http
