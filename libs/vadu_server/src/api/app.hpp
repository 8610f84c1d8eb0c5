#pragma once
// The application of one server worker: the shared registry, the optional token and one
// handler per row of the route table, with the answers that need no route. The session
// (http/session.hpp) serves it: it is the route table's side of every connection.
//
// A route handler takes the RouteCall (typed path values and body) and the request context
// and answers a Reply: a complete response, a streamed response (chunked; for event streams),
// or an upgrade that takes the connection over (for WebSockets). build_app takes every row's
// handler from the route table (routes.hpp); tests may replace one through
// ServerOptions::customize.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "runtime/asio.hpp"
#include "vadu_server/http/auth.hpp"
#include "api/route_match.hpp"
#include "api/route_pipeline.hpp"
#include "http/reply.hpp"
#include "http/response.hpp"

namespace vadu_server {
class State;  // the connection registry (registry.hpp)
}

namespace vadu_server::http {

struct App;

// What a route sees of its request besides the typed values.
struct RouteContext {
    const App& app;
    // The worker that serves the request; bus handlers started by the request live here.
    boost::asio::any_io_executor executor;
    const beast_http::fields& headers;
};

using RouteHandler = std::function<runtime::awaitable<Reply>(RouteCall&, RouteContext&)>;

// A request's answer when there is one at once, before the route would start (the session
// then runs no route); nullopt: the route runs.
using AtOnce = std::optional<Reply> (*)(RouteCall&, RouteContext&);

// The heartbeat of the agent WebSocket: a ping every `heartbeat_interval`, the first at once;
// a client without a ping or pong for more than `client_timeout` is disconnected. Tests
// shorten both through ServerOptions::customize.
struct WsSettings {
    std::chrono::milliseconds heartbeat_interval{5000};
    std::chrono::milliseconds client_timeout{10000};
};

struct App {
    // What the session takes of it (http/session.hpp).
    using Routes = ApiRoutes;
    using Context = RouteContext;

    std::shared_ptr<State> state;
    SharedAuthToken token;  // null: the REST scope is not guarded
    std::array<RouteHandler, ROUTE_COUNT> handlers;
    AtOnce at_once = nullptr;
    WsSettings ws;

    RouteHandler& handler(Route r) { return handlers[static_cast<std::size_t>(r)]; }
    const RouteHandler& handler(Route r) const { return handlers[static_cast<std::size_t>(r)]; }

    const AuthToken* auth_token() const noexcept { return token.get(); }
    RouteContext context(boost::asio::any_io_executor executor, const beast_http::fields& headers) const {
        return RouteContext{*this, std::move(executor), headers};
    }
    std::optional<Reply> reply_at_once(RouteCall& call, RouteContext& ctx) const {
        return at_once ? at_once(call, ctx) : std::nullopt;
    }
    // The row's handler; a handler may throw (the session answers 500).
    runtime::awaitable<Reply> run_route(RouteCall& call, RouteContext& ctx) const {
        return handler(call.route)(call, ctx);
    }
};

// The application over the shared registry and token, with every row's handler.
App build_app(std::shared_ptr<State> state, SharedAuthToken token);

// One application per worker over one registry (a fresh one when `state` is null), each
// changed by `customize` when given.
std::vector<App> build_apps(std::size_t workers, std::shared_ptr<State> state, const SharedAuthToken& token,
                            const std::function<void(App&)>& customize);

}  // namespace vadu_server::http
