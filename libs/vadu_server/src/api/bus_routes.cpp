// The REST routes that reach the bus. Each sends one task on its connection's queue and
// turns the one answer into JSON, a problem detail, or the 500 of a handler that is gone.
//
// A read the value cache may answer is described once (its task, its reply): the route sends
// that task, and answer_at_once asks the connection's published cache with the same task
// first, on the request's own thread, building the same reply.

#include <charconv>

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/tasks.hpp"
#include "api/routes.hpp"
#include "api/server_error.hpp"
#include "registry.hpp"

namespace vadu_server::http {

namespace {

using runtime::awaitable;
using Json = nlohmann::ordered_json;

// Holds either the value or a finished error response. Callers test for Response first with get_if
// and only then read the value with std::get, so T must not be Response itself.
template <class T>
using Answer = std::variant<T, Response>;

Response json_ok(const Json& value) { return json_response(Status::ok, text::json_text(value)); }

// Puts a value under the one key "data", the envelope that the read replies share.
Json data_json(Json data) {
    Json j = Json::object();
    j["data"] = std::move(data);
    return j;
}

// {"data":<value>}, written without building a JSON value.
Response data_reply(std::uint16_t value) {
    // The prefix {"data": is 8 characters and a 16-bit value has at most 5 digits, so the longest
    // text, {"data":65535}, takes 14 of the 24 bytes. The limit given to to_chars leaves out the
    // last byte, which keeps room for the closing brace.
    char text[24] = "{\"data\":";
    constexpr std::size_t prefix = 8;
    auto end = std::to_chars(text + prefix, text + sizeof text - 1, value).ptr;
    *end++ = '}';
    return json_response(Status::ok, std::string(text, end));
}

// Chosen over the 16-bit overload by the exact type of the argument: bit_of returns bool and lands
// here, a word lands above. An int argument would be ambiguous, so callers keep the exact types.
Response data_reply(bool flag) { return json_response(Status::ok, flag ? "{\"data\":true}" : "{\"data\":false}"); }

// Starts from an explicit array so that an empty range gives [] and not null.
Json words_json(const vadu::Words& words) {
    Json a = Json::array();
    for (auto w : words) a.push_back(w);
    return a;
}

// Bit 0 is the lowest. For value 10 (binary 1010), bit 3 gives 10 >> 3 = 1, so true; bit 2 gives
// 10 >> 2 = 2, whose lowest bit is 0, so false.
bool bit_of(std::uint16_t value, vadu::Bit bit) { return ((value >> bit) & 1u) != 0; }

// What a task's reply channel brought: its value, or the answer that tells why there is none.
template <class T>
Answer<T> answer_of(std::optional<vadu::BusResult<T>>&& answer) {
    // There are two layers to unwrap, and the order matters. An empty optional means that no
    // answer came at all; only when one is there may the inner result be asked whether the bus
    // reported an error.
    if (!answer) return handler_failure_response(HandlerFailure::ReceiveFailed);
    if (!*answer) return server_error_response(ServerError::communication(answer->error()));
    return std::move(answer->value());
}

// Sends `item` and awaits the answer on `rx`. The caller keeps every argument in named
// locals: nothing here is a temporary that lives across a suspension.
template <class T>
awaitable<Answer<T>> exchange(std::shared_ptr<TaskSender>& sender, vadu::BusTask& item, vadu::ReplyReceiver<T>& rx) {
    // The queue gives the task back when it refuses it, so a filled optional is the failure and an
    // empty one means the task was accepted.
    std::optional<vadu::BusTask> refused = co_await sender->queue.send(std::move(item));
    if (refused) co_return handler_failure_response(HandlerFailure::SendFailed);
    // The parameter is a reference, so this empties the caller's own pointer as well; the caller
    // must not use it after this call.
    sender.reset();  // the queue handle is held for this one send
    std::optional<vadu::BusResult<T>> answer = co_await rx.recv();
    co_return answer_of<T>(std::move(answer));
}

// Whose queue a route uses: the {connection_type}/{handle_str} connection of a module route,
// or the gateway of "/net/{socket_addr}" of a central-unit route.
enum class Road : std::uint8_t { Module, Central };

// Only the module road can fail here, because its handle is parsed from path text. The central
// road takes the socket address as the path values give it.
Answer<ConnectionHandle> connection_of(const RouteCall& call, Road road) {
    if (road == Road::Central) return ConnectionHandle{call.values.socket_addr()};
    auto handle = parse_connection_handle(call.values.connection_type(), call.values.handle_str());
    if (!handle) return server_error_response(ServerError::bus_handle(handle.error()));
    return std::move(*handle);
}

// The module of the route, or the central unit.
vadu::Target target_of(const PathValues& v, Road road) {
    // The path's module address is read for module routes only; a central-unit route asks for
    // none.
    if (road == Road::Central) return vadu::CENTRAL_UNIT;
    return v.vadu_addr();
}

// One task, made by `make` from its reply sender, on the queue of the route's connection.
template <class T, class Make>
awaitable<Answer<T>> bus_exchange(const RouteCall& call, RouteContext& ctx, Road road, Make make) {
    // A bad handle is answered here, before a handler is looked up, a channel is made or `make` is
    // called.
    Answer<ConnectionHandle> connection = connection_of(call, road);
    if (auto* error = std::get_if<Response>(&connection)) co_return std::move(*error);
    std::shared_ptr<TaskSender> sender =
        get_or_spawn_handler(*ctx.app.state, ctx.executor, std::move(std::get<ConnectionHandle>(connection)));
    // The sending half goes into the task and the receiving half stays in this coroutine's frame.
    // `make` is called once, so a callable may move its captures into the task.
    auto channel = runtime::make_oneshot<vadu::BusResult<T>>();
    vadu::ReplyReceiver<T> rx = std::move(channel.second);
    vadu::BusTask task = make(std::move(channel.first));
    Answer<T> answer = co_await exchange<T>(sender, task, rx);
    co_return answer;
}

// Fixes the road to the module connection. `make` must return something that converts to a BusTask
// and holds the sender it was given.
template <class T, class Make>
awaitable<Answer<T>> module_exchange(const RouteCall& call, RouteContext& ctx, Make make) {
    Answer<T> answer = co_await bus_exchange<T>(call, ctx, Road::Module, std::move(make));
    co_return answer;
}

// Fixes the road to the gateway. It picks the queue only: the task made by `make` must still name
// its own target, such as CENTRAL_UNIT.
template <class T, class Make>
awaitable<Answer<T>> central_exchange(const RouteCall& call, RouteContext& ctx, Make make) {
    Answer<T> answer = co_await bus_exchange<T>(call, ctx, Road::Central, std::move(make));
    co_return answer;
}

// Runs `exchange` and builds the reply of its value with `build`.
template <class T, class Build>
Reply finish(Answer<T>&& answer, Build build) {
    // An error response passes through unchanged and `build` is not called. A value gives status
    // 200 whatever it says, so a write that was not confirmed is still a 200 with
    // "write_successful" false.
    if (auto* error = std::get_if<Response>(&answer)) return Reply{std::move(*error)};
    return Reply{json_ok(build(std::get<T>(answer)))};
}

// --- Reads the value cache may answer ------------------------------------------------------------
// Each: the type of its value, the task of the route's values and the reply of its value.

template <Road R>
struct ParamRead {
    using Value = std::uint16_t;
    // Lets read_route and read_at_once find the connection without being told the road a second
    // time.
    static constexpr Road road = R;
    // Used for both the queued and the cached read, so the two ask for exactly the same thing.
    static vadu::BusTask task(const PathValues& v, vadu::ReplySender<Value> tx) {
        return vadu::ReadParam{target_of(v, R), v.mem_type(), v.param(), std::move(tx)};
    }
    // The path values are not needed here, but the signature has to match that of the bit read,
    // which takes its bit from them.
    static Response reply(const PathValues&, Value value) { return data_reply(value); }
};

// Reads the whole word with the inherited task and narrows it only in the reply. The bit is
// therefore no part of the task: bits 0 and 5 of one parameter send equal reads.
template <Road R>
struct ParamBitRead : ParamRead<R> {
    // Hides the reply of the base. The callers name the read type statically, so no virtual call
    // is needed; the value type is spelled out because a name from a dependent base is not found
    // unqualified.
    static Response reply(const PathValues& v, std::uint16_t value) { return data_reply(bit_of(value, v.bit())); }
};

// Stop has two effects that must agree: it travels in the task as the condition for ending the
// read, and it selects at compile time whether the words are answered as a string or as an array
// of numbers.
template <Road R, vadu::StopCondition Stop>
struct RangeRead {
    using Value = vadu::Words;
    static constexpr Road road = R;
    static vadu::BusTask task(const PathValues& v, vadu::ReplySender<Value> tx) {
        return vadu::ReadParamRange{target_of(v, R), v.mem_type(), v.param_range(), Stop, std::move(tx)};
    }
    static Response reply(const PathValues&, const Value& words) {
        if constexpr (Stop == vadu::StopCondition::NullByte) return json_ok(data_json(vadu::params_to_string(words)));
        else return json_ok(data_json(words_json(words)));
    }
};

// Needs nothing from the path but the target; the reply is the text as a JSON string under "data".
template <Road R>
struct TypeEnquiryRead {
    using Value = std::string;
    static constexpr Road road = R;
    static vadu::BusTask task(const PathValues& v, vadu::ReplySender<Value> tx) {
        return vadu::TypeEnquire{target_of(v, R), std::move(tx)};
    }
    static Response reply(const PathValues&, const Value& text) { return json_ok(data_json(text)); }
};

// The route of a read: its task sent, its reply built.
template <class Read>
awaitable<Reply> read_route(RouteCall& call, RouteContext& ctx) {
    using T = typename Read::Value;
    // A reference is enough across the suspension, since the caller owns the call and awaits this
    // coroutine. The reply needs the path values again, for example for the bit.
    const PathValues& v = call.values;
    Answer<T> answer =
        co_await bus_exchange<T>(call, ctx, Read::road, [&](auto tx) { return Read::task(v, std::move(tx)); });
    if (auto* error = std::get_if<Response>(&answer)) co_return Reply{std::move(*error)};
    co_return Reply{Read::reply(v, std::get<T>(answer))};
}

// The same read answered from the connection's published cache, when that has it fresh.
template <class Read>
std::optional<Reply> read_at_once(const RouteCall& call, RouteContext& ctx) {
    using T = typename Read::Value;
    // This function does not suspend. An unusable handle gives nullopt, so that the route alone
    // words the error and the two paths cannot differ.
    Answer<ConnectionHandle> connection = connection_of(call, Read::road);
    const auto* handle = std::get_if<ConnectionHandle>(&connection);
    if (!handle) return std::nullopt;  // the route answers it
    const TaskSender& sender = handler_for(*ctx.app.state, ctx.executor, *handle);
    // The task made here is never queued. When the cache cannot answer, it is dropped together
    // with its channel, and the route later builds a new pair.
    auto channel = runtime::make_oneshot<vadu::BusResult<T>>();
    vadu::BusTask task = Read::task(call.values, std::move(channel.first));
    if (!sender.queue.answer_fresh(task)) return std::nullopt;
    // Does not wait: after answer_fresh has returned true, the answer has to be in the channel
    // already. An empty channel would be turned into the ReceiveFailed response by answer_of.
    Answer<T> answer = answer_of<T>(channel.second.try_recv());
    if (auto* error = std::get_if<Response>(&answer)) return Reply{std::move(*error)};
    return Reply{Read::reply(call.values, std::get<T>(answer))};
}

// Json is the ordered kind, so the keys come out in the order they are set here. "data" is the
// value the reply brought, not the one the client sent.
Json write_reply_json(const vadu::WriteReply& r) {
    Json j = Json::object();
    j["data"] = r.data;
    j["write_successful"] = r.write_successful;
    return j;
}

// The reply carries a whole word, and the client of a bit route gets its one bit. With data 5
// (binary 101), bit 2 gives true and bit 1 gives false.
Json bit_write_reply_json(const vadu::WriteReply& r, vadu::Bit bit) {
    Json j = Json::object();
    j["data"] = bit_of(r.data, bit);
    j["write_successful"] = r.write_successful;
    return j;
}

Json range_write_reply_json(const vadu::WriteRangeReply& r) {
    Json j = Json::object();
    j["data"] = words_json(r.data);
    j["write_successful"] = r.write_successful;
    return j;
}

// Joins two sources: the text and the verdict come from the reply, while the two flags come from
// converting the request's text and are known before anything is sent.
Json string_write_reply_json(const vadu::WriteRangeReply& r, const vadu::TextParams& text) {
    Json j = Json::object();
    j["data"] = vadu::params_to_string(r.data);
    j["write_successful"] = r.write_successful;
    j["char_was_replaced"] = text.char_was_replaced;
    j["was_truncated"] = text.was_truncated;
    return j;
}

// std::get throws std::bad_variant_access when the body holds another alternative, so this is only
// for routes whose body is a DataValue. The general message route has its own body type.
const DataValue& body_value(const RouteCall& call) { return std::get<DataValue>(call.body); }

}  // namespace

// --- Enquiries, central unit, bus status, scan --------------------------------------------------

awaitable<Reply> get_central_unit(RouteCall& call, RouteContext& ctx) {
    // Goes over the module road, although it asks about the central unit: the route names a
    // connection by type and handle. The task carries only its reply sender, no address.
    auto a = co_await module_exchange<vadu::CentralUnitResponse>(
        call, ctx, [](auto tx) { return vadu::GetCentralUnit{std::move(tx)}; });
    co_return finish(std::move(a), [](const vadu::CentralUnitResponse& r) {
        Json j;
        vadu::to_json(j, r);
        return j;
    });
}

awaitable<Reply> get_module_type_enquiry(RouteCall& call, RouteContext& ctx) {
    // Not a coroutine itself: it hands back the awaitable of read_route. Both arguments are
    // references to the caller's objects, so nothing local is left dangling.
    return read_route<TypeEnquiryRead<Road::Module>>(call, ctx);
}

awaitable<Reply> get_central_type_enquiry(RouteCall& call, RouteContext& ctx) {
    return read_route<TypeEnquiryRead<Road::Central>>(call, ctx);
}

awaitable<Reply> get_bus_status(RouteCall& call, RouteContext& ctx) {
    // The task has no target; the gateway's queue alone decides which bus is asked.
    auto a = co_await central_exchange<vadu::BusStatus>(call, ctx,
                                                        [](auto tx) { return vadu::ReadBusStatus{std::move(tx)}; });
    co_return finish(std::move(a), [](const vadu::BusStatus& s) {
        Json j = Json::object();
        j["double_addressing"] = s.double_addressing;
        j["shorted_to_ground"] = s.shorted_to_ground;
        j["shorted_to_ac"] = s.shorted_to_ac;
        j["shorted_to_dc"] = s.shorted_to_dc;
        return j;
    });
}

awaitable<Reply> scan_central_unit_vadu_addr(RouteCall& call, RouteContext& ctx) {
    // The path's module address is the thing to scan for, while the queue is the gateway's.
    // Nothing found is a normal answer, 200 with {"data":false}, and not an error.
    const vadu::BusAddr addr = call.values.vadu_addr();
    auto a = co_await central_exchange<bool>(call, ctx, [&](auto tx) {
        return vadu::ScanCentralUnitVaduAddr{addr, std::move(tx)};
    });
    co_return finish(std::move(a), [](bool found) { return data_json(found); });
}

// --- Module parameters and bits ------------------------------------------------------------------

awaitable<Reply> get_module_param(RouteCall& call, RouteContext& ctx) {
    return read_route<ParamRead<Road::Module>>(call, ctx);
}

awaitable<Reply> get_module_param_bit(RouteCall& call, RouteContext& ctx) {
    return read_route<ParamBitRead<Road::Module>>(call, ctx);
}

awaitable<Reply> put_module_param(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // The body is read before the connection is looked up, and the word is copied so that the task
    // does not depend on the request.
    const std::uint16_t data = body_value(call).word;
    auto a = co_await module_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParam{v.vadu_addr(), v.mem_type(), v.param(), data, std::move(tx)};
    });
    co_return finish(std::move(a), write_reply_json);
}

awaitable<Reply> put_module_param_bit(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // The bit is needed twice, in the task and again to narrow the reply.
    const vadu::Bit bit = v.bit();
    const bool data = body_value(call).flag;
    auto a = co_await module_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        // Sends the bit number and its new value as one task, so this route does no read of its
        // own followed by a write, between which another client's task could run.
        return vadu::WriteParamBit{v.vadu_addr(), v.mem_type(), v.param(), bit, data, std::move(tx)};
    });
    co_return finish(std::move(a), [bit](const vadu::WriteReply& r) { return bit_write_reply_json(r, bit); });
}

// Reads one parameter over a queue the caller already has, without parsing a handle or looking one
// up. The queue must not be null, as exchange dereferences it; this coroutine's share is given up
// once the task is queued.
awaitable<Reply> read_module_param_over(std::shared_ptr<TaskSender> queue, vadu::BusAddr addr, vadu::MemType mem_type,
                                        vadu::Param param) {
    auto channel = runtime::make_oneshot<vadu::BusResult<std::uint16_t>>();
    vadu::ReplyReceiver<std::uint16_t> rx = std::move(channel.second);
    vadu::BusTask task = vadu::ReadParam{addr, mem_type, param, std::move(channel.first)};
    Answer<std::uint16_t> answer = co_await exchange<std::uint16_t>(queue, task, rx);
    if (auto* error = std::get_if<Response>(&answer)) co_return Reply{std::move(*error)};
    co_return Reply{data_reply(std::get<std::uint16_t>(answer))};
}

// --- Central-unit parameters and bits ------------------------------------------------------------

awaitable<Reply> get_central_param(RouteCall& call, RouteContext& ctx) {
    return read_route<ParamRead<Road::Central>>(call, ctx);
}

awaitable<Reply> get_central_param_bit(RouteCall& call, RouteContext& ctx) {
    return read_route<ParamBitRead<Road::Central>>(call, ctx);
}

awaitable<Reply> put_central_param(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const std::uint16_t data = body_value(call).word;
    auto a = co_await central_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        // Differs from the module write in the fixed target; the queue comes from the route's
        // socket address.
        return vadu::WriteParam{vadu::CENTRAL_UNIT, v.mem_type(), v.param(), data, std::move(tx)};
    });
    co_return finish(std::move(a), write_reply_json);
}

awaitable<Reply> put_central_param_bit(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const vadu::Bit bit = v.bit();
    const bool data = body_value(call).flag;
    auto a = co_await central_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamBit{vadu::CENTRAL_UNIT, v.mem_type(), v.param(), bit, data, std::move(tx)};
    });
    // Captures the bit by value, so the callable does not depend on this frame.
    co_return finish(std::move(a), [bit](const vadu::WriteReply& r) { return bit_write_reply_json(r, bit); });
}

// --- Ranges and strings --------------------------------------------------------------------------

awaitable<Reply> get_module_param_range(RouteCall& call, RouteContext& ctx) {
    // Without a stop condition the words are answered as an array of numbers.
    return read_route<RangeRead<Road::Module, vadu::StopCondition::None>>(call, ctx);
}

awaitable<Reply> get_central_param_range(RouteCall& call, RouteContext& ctx) {
    return read_route<RangeRead<Road::Central, vadu::StopCondition::None>>(call, ctx);
}

awaitable<Reply> get_module_str(RouteCall& call, RouteContext& ctx) {
    // The same range read with the null-byte stop, which also switches the reply to a string.
    return read_route<RangeRead<Road::Module, vadu::StopCondition::NullByte>>(call, ctx);
}

awaitable<Reply> get_central_str(RouteCall& call, RouteContext& ctx) {
    return read_route<RangeRead<Road::Central, vadu::StopCondition::NullByte>>(call, ctx);
}

awaitable<Reply> put_module_param_range(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // Copied because the body is only reachable as const; the copy is then moved into the task,
    // which works because the callable runs once.
    vadu::Words data = body_value(call).words;
    auto a = co_await module_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamRange{v.vadu_addr(), v.mem_type(), v.param_range(), std::move(data), std::move(tx)};
    });
    co_return finish(std::move(a), range_write_reply_json);
}

awaitable<Reply> put_central_param_range(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    vadu::Words data = body_value(call).words;
    auto a = co_await central_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamRange{vadu::CENTRAL_UNIT, v.mem_type(), v.param_range(), std::move(data), std::move(tx)};
    });
    co_return finish(std::move(a), range_write_reply_json);
}

awaitable<Reply> put_module_str(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // The text becomes the range's words before the handle is looked at; this cannot fail.
    vadu::TextParams text = vadu::string_to_params(body_value(call).text, v.param_range().length());
    auto a = co_await module_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        // The words are copied, not moved, so `text` stays whole for the reply built after the
        // exchange.
        return vadu::WriteParamRange{v.vadu_addr(), v.mem_type(), v.param_range(), text.words, std::move(tx)};
    });
    co_return finish(std::move(a), [&](const vadu::WriteRangeReply& r) { return string_write_reply_json(r, text); });
}

awaitable<Reply> put_central_str(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // The range length from the path is the size the text has to fit. The conversion records in
    // `text` whether characters were replaced or cut off, and the reply reports both.
    vadu::TextParams text = vadu::string_to_params(body_value(call).text, v.param_range().length());
    auto a = co_await central_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamRange{vadu::CENTRAL_UNIT, v.mem_type(), v.param_range(), text.words, std::move(tx)};
    });
    co_return finish(std::move(a), [&](const vadu::WriteRangeReply& r) { return string_write_reply_json(r, text); });
}

// --- General message and disconnect --------------------------------------------------------------

awaitable<Reply> post_general_message(RouteCall& call, RouteContext& ctx) {
    // The reference stays valid across the exchange because the call outlives this coroutine; the
    // message itself is copied into the task.
    const auto& body = std::get<GeneralMessageData>(call.body);
    auto a = co_await module_exchange<vadu::Bytes>(call, ctx, [&](auto tx) {
        return vadu::GeneralMessage{body.message, body.expect_reply, std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Bytes& bytes) {
        // The reply bytes are listed as numbers. An empty reply gives {"data":[]}.
        Json a = Json::array();
        for (auto b : bytes) a.push_back(b);
        return data_json(std::move(a));
    });
}

awaitable<Reply> disconnect(RouteCall& call, RouteContext& ctx) {
    // Does not use bus_exchange, because the Disconnect task has no reply sender and so there is
    // nothing to await after the send.
    Answer<ConnectionHandle> connection = connection_of(call, Road::Module);
    if (auto* error = std::get_if<Response>(&connection)) co_return Reply{std::move(*error)};
    std::shared_ptr<TaskSender> sender =
        get_or_spawn_handler(*ctx.app.state, ctx.executor, std::move(std::get<ConnectionHandle>(connection)));
    // Answered as soon as the task is queued; the handler closes the transport when it gets there.
    vadu::BusTask task{vadu::Disconnect{}};
    // The only failure this route can report after the handle is a refused send. A 204 therefore
    // says that the task was queued, not that the connection is closed.
    std::optional<vadu::BusTask> back = co_await sender->queue.send(std::move(task));
    if (back) co_return Reply{handler_failure_response(HandlerFailure::SendFailed)};
    co_return Reply{make_response(Status::no_content)};
}

// --- Reads answered at once -------------------------------------------------------------------

std::optional<Reply> answer_at_once(RouteCall& call, RouteContext& ctx) {
    // Only where the worker runs the table's own handler for the row (tests may put another in).
    const RouteFn* fn = ctx.app.handler(call.route).target<RouteFn>();
    // target gives null when the stored callable is not a plain RouteFn, and the comparison
    // catches a different function of that type. In both cases the request takes the normal way
    // through the installed handler.
    if (!fn || *fn != route_row(call.route).handler) return std::nullopt;
    // Each case must name the same read type as the route's own function above. If the two differ,
    // the answer would change with the state of the cache.
    switch (call.route) {
        case Route::GetModuleTypeEnquiry:
            return read_at_once<TypeEnquiryRead<Road::Module>>(call, ctx);
        case Route::GetCentralTypeEnquiry:
            return read_at_once<TypeEnquiryRead<Road::Central>>(call, ctx);
        case Route::GetModuleParam:
            return read_at_once<ParamRead<Road::Module>>(call, ctx);
        case Route::GetModuleParamBit:
            return read_at_once<ParamBitRead<Road::Module>>(call, ctx);
        case Route::GetCentralParam:
            return read_at_once<ParamRead<Road::Central>>(call, ctx);
        case Route::GetCentralParamBit:
            return read_at_once<ParamBitRead<Road::Central>>(call, ctx);
        case Route::GetModuleParamRange:
            return read_at_once<RangeRead<Road::Module, vadu::StopCondition::None>>(call, ctx);
        case Route::GetCentralParamRange:
            return read_at_once<RangeRead<Road::Central, vadu::StopCondition::None>>(call, ctx);
        case Route::GetModuleStr:
            return read_at_once<RangeRead<Road::Module, vadu::StopCondition::NullByte>>(call, ctx);
        case Route::GetCentralStr:
            return read_at_once<RangeRead<Road::Central, vadu::StopCondition::NullByte>>(call, ctx);
        // Writes, the scan, the bus status and the other routes not listed go through the queue.
        default:
            return std::nullopt;
    }
}

}  // namespace vadu_server::http
