/*
 * Builds one generic Router from the route table on first use and passes every match to it. Both
 * match functions share that static router.
 */
#include "api/route_match.hpp"

#include "api/routes.hpp"

namespace vadu_server::http {

namespace {

const Router& table_router() {
    static const Router router = [] {
        std::array<RoutePattern, ROUTE_COUNT> patterns{};
        for (const RouteRow& row : route_table()) {
            // Placed by the route's number, so a pattern's index equals the value of its Route.
            patterns[static_cast<std::size_t>(row.route)] = {row.method, row.pattern, row.scope};
        }
        return Router(patterns, PLACEHOLDER_NAMES);
    }();
    return router;
}

}  // namespace

std::optional<RouteMatch> match_row(Route route, boost::beast::http::verb method, std::string_view path) {
    return table_router().match_row(route, method, path);
}

std::optional<RouteMatch> match_in(Scope scope, boost::beast::http::verb method, std::string_view path) {
    return table_router().match<Route>(scope, method, path);
}

}  // namespace vadu_server::http
