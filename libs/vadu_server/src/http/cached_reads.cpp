// Parameter and bit reads that the connection's published cache answers at once, served on
// the request's worker without starting the route: the same task and the same fresh-cache
// test (with its log record) as the route's own first step, and the same reply bytes. What
// the cache cannot answer is left to the route.

#include <charconv>

#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/tasks.hpp"
#include "vadu_server/http/routes.hpp"
#include "vadu_server/registry.hpp"

namespace vadu_server::http {

namespace {

// {"data":<value>}, as the routes write it.
Response data_reply(std::uint16_t value) {
    char text[24] = "{\"data\":";
    constexpr std::size_t prefix = 8;
    auto end = std::to_chars(text + prefix, text + sizeof text - 1, value).ptr;
    *end++ = '}';
    return json_response(Status::ok, std::string(text, end));
}

Response data_reply(bool flag) { return json_response(Status::ok, flag ? "{\"data\":true}" : "{\"data\":false}"); }

bool bit_of(std::uint16_t value, vadu::Bit bit) { return ((value >> bit) & 1u) != 0; }

// The answer when the published cache has a fresh one. With the debug log on, the read goes
// as a task, for the task's log record.
std::optional<vadu::BusResult<std::uint16_t>> answered(const TaskSender& sender, vadu::Target target, vadu::MemType mem,
                                                       vadu::Param param) {
    if (!logging::log_enabled(logging::Level::Debug)) return sender.queue.fresh_param(target, mem, param);
    auto channel = runtime::make_oneshot<vadu::BusResult<std::uint16_t>>();
    vadu::BusTask task = vadu::ReadParam{target, mem, param, std::move(channel.first)};
    if (!sender.queue.answer_fresh(task)) return std::nullopt;
    return channel.second.try_recv();
}

std::optional<vadu::BusResult<std::uint16_t>> module_read(const RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    auto handle = parse_connection_handle(v.connection_type(), v.handle_str());
    if (!handle) return std::nullopt;  // the route answers it
    if (auto* gateway = std::get_if<GatewayAddr>(&*handle)) {
        const TaskSender& sender = net_handler_for(*ctx.app.state, ctx.executor, *gateway);
        return answered(sender, v.vadu_addr(), v.mem_type(), v.param());
    }
    auto& serial = std::get<SerialHandle>(*handle);
    auto sender =
        get_or_spawn_serial_handler(*ctx.app.state, ctx.executor, std::move(serial.port_name), serial.baudrate);
    if (!sender) return std::nullopt;
    return answered(*sender, v.vadu_addr(), v.mem_type(), v.param());
}

std::optional<vadu::BusResult<std::uint16_t>> central_read(const RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const TaskSender& sender = net_handler_for(*ctx.app.state, ctx.executor, v.socket_addr());
    return answered(sender, vadu::CENTRAL_UNIT, v.mem_type(), v.param());
}

// Whether the worker runs the table's own handler for `route` (tests may put another in).
bool runs_table_handler(const RouteContext& ctx, Route route) {
    const RouteFn* fn = ctx.app.handler(route).target<RouteFn>();
    return fn && *fn == route_row(route).handler;
}

}  // namespace

std::optional<Reply> answer_cached_read(RouteCall& call, RouteContext& ctx) {
    const Route route = call.route;
    const bool module = route == Route::GetModuleParam || route == Route::GetModuleParamBit;
    const bool central = route == Route::GetCentralParam || route == Route::GetCentralParamBit;
    if ((!module && !central) || !runs_table_handler(ctx, route)) return std::nullopt;
    auto answer = module ? module_read(call, ctx) : central_read(call, ctx);
    if (!answer) return std::nullopt;
    if (!*answer) return Reply{server_error_response(ServerError::communication(answer->error()))};
    const std::uint16_t value = answer->value();
    if (route == Route::GetModuleParamBit || route == Route::GetCentralParamBit) {
        return Reply{data_reply(bit_of(value, call.values.bit()))};
    }
    return Reply{data_reply(value)};
}

}  // namespace vadu_server::http
