/*
 * Serves the two cfg uploads, which differ in how they find their queue and in the address they
 * write to. Each route parses the text, gets a sender, builds a write stream and gives it to
 * answer_upload. There the stream is either moved into an event reply, which performs the writes
 * after the route has returned, or driven to its end before a single answer is made.
 */
#include "api/cfg_routes.hpp"

#include "api/routes.hpp"
#include "api/server_error.hpp"

#include "api/cfg_events.hpp"
#include "http/sse.hpp"
#include "registry.hpp"

namespace vadu_server::http {

using runtime::awaitable;

namespace {

// The event answer or the plain one, by the request's Accept header.
awaitable<Reply> answer_upload(CfgWriteStream& stream, RouteContext& ctx) {
    if (wants_event_stream(ctx.headers)) {
        // Read first, because the next line moves the stream away.
        const std::size_t total = stream.size();
        CfgProgress progress = cfg_progress(std::move(stream), total);
        SseProgressStream frames = sse_progress_stream(std::move(progress));
        co_return Reply{sse_response(std::move(frames))};
    }
    Response answer = co_await cfg_plain_answer(stream);
    co_return Reply{std::move(answer)};
}

}  // namespace

awaitable<Response> cfg_plain_answer(CfgWriteStream& stream) {
    std::optional<vadu::BusError> first_error;
    // Starts as true, so an empty list is answered with "write_successful" true. One unconfirmed
    // write turns it false for good.
    bool confirmed = true;
    for (;;) {
        std::optional<CfgWriteItem> item = co_await stream.next();
        if (!item) break;
        if (auto* reply = std::get_if<vadu::WriteReply>(&*item)) {
            confirmed = confirmed && reply->write_successful;
        } else if (auto* error = std::get_if<vadu::BusError>(&*item)) {
            if (!first_error) first_error = *error;
        } else {
            // Ends the loop at once and takes precedence over a bus error remembered from an
            // earlier entry.
            co_return handler_failure_response(std::get<vadu_server::HandlerFailure>(*item));
        }
    }
    // A bus error outranks the verdict: unconfirmed writes are not mentioned when there is one.
    if (first_error) co_return server_error_response(ServerError::communication(*first_error));
    co_return json_response(Status::ok, confirmed ? R"({"write_successful":true})" : R"({"write_successful":false})");
}

awaitable<Reply> post_module_cfg(RouteCall& call, RouteContext& ctx) {
    auto writes = parse_cfg(std::get<DataValue>(call.body).text);
    if (!writes) co_return Reply{server_error_response(ServerError::cfg(writes.error()))};
    auto handle = parse_connection_handle(call.values.connection_type(), call.values.handle_str());
    if (!handle) co_return Reply{server_error_response(ServerError::bus_handle(handle.error()))};
    const vadu::BusAddr addr = call.values.vadu_addr();
    auto sender = get_or_spawn_handler(*ctx.app.state, ctx.executor, std::move(*handle));
    CfgWriteStream stream = write_cfg(std::move(*writes), *sender, addr);
    sender.reset();  // the stream holds its own share of the queue
    Reply reply = co_await answer_upload(stream, ctx);
    co_return reply;
}

awaitable<Reply> post_central_cfg(RouteCall& call, RouteContext& ctx) {
    auto writes = parse_cfg(std::get<DataValue>(call.body).text);
    if (!writes) co_return Reply{server_error_response(ServerError::cfg(writes.error()))};
    // No handle is parsed from text here, so unlike the module route this one has no handle error
    // to answer.
    auto sender = get_or_spawn_net_handler(*ctx.app.state, ctx.executor, call.values.socket_addr());
    CfgWriteStream stream = write_cfg(std::move(*writes), *sender, vadu::CENTRAL_UNIT);
    sender.reset();  // the stream holds its own share of the queue
    Reply reply = co_await answer_upload(stream, ctx);
    co_return reply;
}

}  // namespace vadu_server::http
