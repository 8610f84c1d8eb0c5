/*
 * Assembles an App from the shared state, the token and one handler for each row of the route
 * table.
 */
#include "vadu_server/http/app.hpp"

#include "vadu_server/http/routes.hpp"

namespace vadu_server::http {

App build_app(std::shared_ptr<State> state, SharedAuthToken token) {
    App app;
    app.state = std::move(state);
    app.token = std::move(token);
    for (const RouteRow& row : route_table()) app.handler(row.route) = row.handler;
    return app;
}

}  // namespace vadu_server::http
