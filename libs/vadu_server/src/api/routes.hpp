#pragma once
// The route table with its handlers, one per row (their resource names).
//
// Every route that reaches the bus sends exactly one task on its connection's queue and awaits
// its one-shot answer, with no time limit of its own. A queue that no longer takes tasks or a
// reply channel closed unanswered ends the request with 500 and a JSON string naming the
// case; a bus error answers its problem detail with the status of its kind.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <boost/beast/http/verb.hpp>

#include "runtime/asio.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"
#include "vadu_handler/handler.hpp"
#include "api/app.hpp"
#include "http/body.hpp"
#include "api/route_pipeline.hpp"
#include "api/route_match.hpp"

namespace vadu_server::http {

using RouteFn = runtime::awaitable<Reply> (*)(RouteCall&, RouteContext&);

// Every route's handler, declared from its row.
#define VADU_ROUTE(route, method, pattern, handler, body, scope) \
    runtime::awaitable<Reply> handler(RouteCall&, RouteContext&);
#include "api/routes.def"
#undef VADU_ROUTE

// One row of the route table: all there is to know of a route.
struct RouteRow {
    Route route;
    boost::beast::http::verb method;
    std::string_view pattern;
    std::string_view name;  // the resource name, e.g. "get_module_param"
    BodyRules body;
    RouteFn handler;
    Scope scope;
};

std::span<const RouteRow, ROUTE_COUNT> route_table() noexcept;
inline const RouteRow& route_row(Route r) noexcept { return route_table()[static_cast<std::size_t>(r)]; }

// A read (module or central unit) that the connection's published cache answers at once: its
// reply, the route's own, built on the spot without starting the route; nullopt leaves the
// request to the route. Only where the worker runs the table's own handler for the row.
std::optional<Reply> answer_at_once(RouteCall& call, RouteContext& ctx);

// The exchange of get_module_param over a given serial queue: one ReadParam sent, its answer
// awaited and turned into the reply (the route uses the same steps over the registry's queue).
runtime::awaitable<Reply> read_module_param_over(std::shared_ptr<TaskSender> queue, vadu::BusAddr addr,
                                                 vadu::MemType mem_type, vadu::Param param);

}  // namespace vadu_server::http
