/*
 * Builds the workers' App values by copying each route table row's handler into the slot its route
 * indexes, then lets the caller alter each finished App.
 */
#include "api/app.hpp"

#include "api/routes.hpp"
#include "registry.hpp"

namespace vadu_server::http {

App build_app(std::shared_ptr<State> state, SharedAuthToken token) {
    App app;
    app.state = std::move(state);
    app.token = std::move(token);
    for (const RouteRow& row : route_table()) app.handler(row.route) = row.handler;
    app.at_once = answer_at_once;
    return app;
}

std::vector<App> build_apps(std::size_t workers, std::shared_ptr<State> state, const SharedAuthToken& token,
                            const std::function<void(App&)>& customize) {
    // Done before the loop, so that all workers share this one registry.
    if (!state) state = make_state();
    std::vector<App> apps;
    apps.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        apps.push_back(build_app(state, token));
        if (customize) customize(apps.back());
    }
    return apps;
}

}  // namespace vadu_server::http
