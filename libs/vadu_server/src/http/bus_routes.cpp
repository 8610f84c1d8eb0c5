// The REST routes that reach the bus. Each sends one task on its connection's queue and
// turns the one answer into JSON, a problem detail, or the 500 of a handler that is gone.

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/tasks.hpp"
#include "vadu_server/http/routes.hpp"
#include "vadu_server/registry.hpp"

namespace vadu_server::http {

namespace {

using runtime::awaitable;
using Json = nlohmann::ordered_json;

// Holds the value the bus gave or the finished error Response. The code below picks the side with
// get_if<Response>, so T must be some other type.
template <class T>
using Answer = std::variant<T, Response>;

Reply json_ok(const Json& value) { return Reply{json_response(Status::ok, text::json_text(value))}; }

Json data_json(Json data) {
    Json j = Json::object();
    j["data"] = std::move(data);
    return j;
}

// Starting from Json::array() makes an empty list come out as [], where a default Json would come
// out as null.
Json words_json(const vadu::Words& words) {
    Json a = Json::array();
    for (auto w : words) a.push_back(w);
    return a;
}

// Shifts the wanted bit down to position 0 and masks it: value 5 (binary 101) gives true for bit 2
// and false for bit 1.
bool bit_of(std::uint16_t value, vadu::Bit bit) { return ((value >> bit) & 1u) != 0; }

// Sends `item` and awaits the answer on `rx`. The caller keeps every argument in named
// locals: nothing here is a temporary that lives across a suspension.
template <class T>
awaitable<Answer<T>> exchange(std::shared_ptr<TaskSender>& sender, vadu::BusTask& item, vadu::ReplyReceiver<T>& rx) {
    // A fresh cached value is answered here, on this request's own thread.
    if (!sender->queue.answer_fresh(item)) {
        // The task is moved into the queue only when no cached value could answer it; in both
        // cases the answer is read from rx below.
        std::optional<vadu::BusTask> refused = co_await sender->queue.send(std::move(item));
        if (refused) co_return handler_failure_response(HandlerFailure::SendFailed);
    }
    // sender refers to the caller's pointer, so the caller's handle is gone too and must not be
    // used afterwards.
    sender.reset();  // the queue handle is held for this one send
    std::optional<vadu::BusResult<T>> answer = co_await rx.recv();
    // Two layers are unpacked in order: an empty optional means that the other end went away
    // without answering, and a BusResult without a value means that the exchange itself failed.
    if (!answer) co_return handler_failure_response(HandlerFailure::ReceiveFailed);
    if (!*answer) co_return server_error_response(ServerError::communication(answer->error()));
    co_return std::move(answer->value());
}

// The queue of a {connection_type}/{handle_str} connection.
Answer<std::shared_ptr<TaskSender>> connection_queue(const RouteCall& call, RouteContext& ctx) {
    // A handle that does not parse is answered here, before a handler is looked up or started.
    auto handle = parse_connection_handle(call.values.connection_type(), call.values.handle_str());
    if (!handle) return server_error_response(ServerError::bus_handle(handle.error()));
    return get_or_spawn_handler(*ctx.app.state, ctx.executor, std::move(*handle));
}

// One task on the queue of the route's connection.
template <class T, class Make>
awaitable<Answer<T>> module_exchange(const RouteCall& call, RouteContext& ctx, Make make) {
    // The queue comes first: on an error make is not called and no reply channel is created.
    Answer<std::shared_ptr<TaskSender>> queue = connection_queue(call, ctx);
    if (auto* error = std::get_if<Response>(&queue)) co_return std::move(*error);
    auto& sender = std::get<std::shared_ptr<TaskSender>>(queue);
    auto channel = runtime::make_oneshot<vadu::BusResult<T>>();
    vadu::ReplyReceiver<T> rx = std::move(channel.second);
    // make is called once, before exchange() can suspend, so a lambda may move its captures into
    // the task.
    vadu::BusTask task = make(std::move(channel.first));
    Answer<T> answer = co_await exchange<T>(sender, task, rx);
    co_return answer;
}

// One task on the queue of the gateway of "/net/{socket_addr}".
template <class T, class Make>
awaitable<Answer<T>> central_exchange(const RouteCall& call, RouteContext& ctx, Make make) {
    auto channel = runtime::make_oneshot<vadu::BusResult<T>>();
    vadu::ReplyReceiver<T> rx = std::move(channel.second);
    vadu::BusTask task = make(std::move(channel.first));
    // The socket address needs no parsing step here, so this path has no error answer of its own
    // and goes straight to exchange().
    std::shared_ptr<TaskSender> sender =
        get_or_spawn_net_handler(*ctx.app.state, ctx.executor, call.values.socket_addr());
    Answer<T> answer = co_await exchange<T>(sender, task, rx);
    co_return answer;
}

// Runs `exchange` and builds the reply of its value with `build`.
template <class T, class Build>
Reply finish(Answer<T>&& answer, Build build) {
    // An error Response passes through unchanged and build is not called; a value is built into
    // JSON and sent with status 200.
    if (auto* error = std::get_if<Response>(&answer)) return Reply{std::move(*error)};
    return json_ok(build(std::get<T>(answer)));
}

// data is taken from the WriteReply, not from the request, so the client sees what the reply
// carries. The keys keep this insertion order because Json is ordered_json.
Json write_reply_json(const vadu::WriteReply& r) {
    Json j = Json::object();
    j["data"] = r.data;
    j["write_successful"] = r.write_successful;
    return j;
}

// The reply carries a whole word although one bit was written; only that bit goes back. A word of
// 8 with bit 3 gives true.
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

// Joins two sources: data and write_successful come from the bus reply, while the two flags
// describe the conversion of the client's text before it was sent.
Json string_write_reply_json(const vadu::WriteRangeReply& r, const vadu::TextParams& text) {
    Json j = Json::object();
    j["data"] = vadu::params_to_string(r.data);
    j["write_successful"] = r.write_successful;
    j["char_was_replaced"] = text.char_was_replaced;
    j["was_truncated"] = text.was_truncated;
    return j;
}

// std::get throws if the body is not a DataValue, so a handler using this needs a route row with
// shape Value or JsonText. The kind must match too: read_form() fills only the field that belongs
// to its kind.
const DataValue& body_value(const RouteCall& call) { return std::get<DataValue>(call.body); }

}  // namespace

// --- Enquiries, central unit, bus status, scan --------------------------------------------------

awaitable<Reply> get_central_unit(RouteCall& call, RouteContext& ctx) {
    auto a = co_await module_exchange<vadu::CentralUnitResponse>(
        call, ctx, [](auto tx) { return vadu::GetCentralUnit{std::move(tx)}; });
    // vadu::to_json fills the whole reply, so unlike the single-value routes this one adds no
    // "data" wrapper.
    co_return finish(std::move(a), [](const vadu::CentralUnitResponse& r) {
        Json j;
        vadu::to_json(j, r);
        return j;
    });
}

awaitable<Reply> get_module_type_enquiry(RouteCall& call, RouteContext& ctx) {
    const vadu::BusAddr addr = call.values.vadu_addr();
    // Capturing by reference works across the co_await because addr lives in this coroutine's
    // frame, which stays in place while the exchange runs.
    auto a = co_await module_exchange<std::string>(call, ctx, [&](auto tx) {
        return vadu::TypeEnquire{addr, std::move(tx)};
    });
    co_return finish(std::move(a), [](const std::string& text) { return data_json(text); });
}

awaitable<Reply> get_central_type_enquiry(RouteCall& call, RouteContext& ctx) {
    // CENTRAL_UNIT takes the place of the route's module address; the task type is the same as in
    // the module enquiry.
    auto a = co_await central_exchange<std::string>(call, ctx, [](auto tx) {
        return vadu::TypeEnquire{vadu::CENTRAL_UNIT, std::move(tx)};
    });
    co_return finish(std::move(a), [](const std::string& text) { return data_json(text); });
}

awaitable<Reply> get_bus_status(RouteCall& call, RouteContext& ctx) {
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
    const vadu::BusAddr addr = call.values.vadu_addr();
    auto a = co_await central_exchange<bool>(call, ctx, [&](auto tx) {
        return vadu::ScanCentralUnitVaduAddr{addr, std::move(tx)};
    });
    // A false result is an ordinary answer with status 200; error answers are left to exchanges
    // that fail.
    co_return finish(std::move(a), [](bool found) { return data_json(found); });
}

// --- Module parameters and bits ------------------------------------------------------------------

awaitable<Reply> get_module_param(RouteCall& call, RouteContext& ctx) {
    // v refers into call, which the caller has to keep alive until this coroutine ends.
    const auto& v = call.values;
    auto a = co_await module_exchange<std::uint16_t>(call, ctx, [&](auto tx) {
        return vadu::ReadParam{v.vadu_addr(), v.mem_type(), v.param(), std::move(tx)};
    });
    co_return finish(std::move(a), [](std::uint16_t value) { return data_json(value); });
}

awaitable<Reply> get_module_param_bit(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const vadu::Bit bit = v.bit();
    // The whole word is read, with the same task as in get_module_param(), and the bit is picked
    // out when the reply is built.
    auto a = co_await module_exchange<std::uint16_t>(call, ctx, [&](auto tx) {
        return vadu::ReadParam{v.vadu_addr(), v.mem_type(), v.param(), std::move(tx)};
    });
    co_return finish(std::move(a), [bit](std::uint16_t value) { return data_json(bit_of(value, bit)); });
}

awaitable<Reply> put_module_param(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const std::uint16_t data = body_value(call).word;
    auto a = co_await module_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParam{v.vadu_addr(), v.mem_type(), v.param(), data, std::move(tx)};
    });
    co_return finish(std::move(a), write_reply_json);
}

awaitable<Reply> put_module_param_bit(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const vadu::Bit bit = v.bit();
    const bool data = body_value(call).flag;
    // Sent as one task with the bit number and its value. Reading the word here and writing it
    // back would leave a gap between two tasks in which another request could change it.
    auto a = co_await module_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamBit{v.vadu_addr(), v.mem_type(), v.param(), bit, data, std::move(tx)};
    });
    co_return finish(std::move(a), [bit](const vadu::WriteReply& r) { return bit_write_reply_json(r, bit); });
}

// For callers that already hold a queue: it skips the handle lookup and otherwise matches
// get_module_param(). The parameters are taken by value so that they live in the coroutine's
// frame, and exchange() resets this function's copy of the queue pointer, not the caller's.
awaitable<Reply> read_module_param_over(std::shared_ptr<TaskSender> queue, vadu::BusAddr addr, vadu::MemType mem_type,
                                        vadu::Param param) {
    auto channel = runtime::make_oneshot<vadu::BusResult<std::uint16_t>>();
    vadu::ReplyReceiver<std::uint16_t> rx = std::move(channel.second);
    vadu::BusTask task = vadu::ReadParam{addr, mem_type, param, std::move(channel.first)};
    Answer<std::uint16_t> answer = co_await exchange<std::uint16_t>(queue, task, rx);
    co_return finish(std::move(answer), [](std::uint16_t value) { return data_json(value); });
}

// --- Central-unit parameters and bits ------------------------------------------------------------

awaitable<Reply> get_central_param(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // Same read as for a module, but sent to the gateway's queue with the fixed CENTRAL_UNIT
    // address, so the route values supply no module address.
    auto a = co_await central_exchange<std::uint16_t>(call, ctx, [&](auto tx) {
        return vadu::ReadParam{vadu::CENTRAL_UNIT, v.mem_type(), v.param(), std::move(tx)};
    });
    co_return finish(std::move(a), [](std::uint16_t value) { return data_json(value); });
}

awaitable<Reply> get_central_param_bit(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const vadu::Bit bit = v.bit();
    auto a = co_await central_exchange<std::uint16_t>(call, ctx, [&](auto tx) {
        return vadu::ReadParam{vadu::CENTRAL_UNIT, v.mem_type(), v.param(), std::move(tx)};
    });
    co_return finish(std::move(a), [bit](std::uint16_t value) { return data_json(bit_of(value, bit)); });
}

awaitable<Reply> put_central_param(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    const std::uint16_t data = body_value(call).word;
    auto a = co_await central_exchange<vadu::WriteReply>(call, ctx, [&](auto tx) {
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
    // The reply word is narrowed to the bit that was written, as on the module route.
    co_return finish(std::move(a), [bit](const vadu::WriteReply& r) { return bit_write_reply_json(r, bit); });
}

// --- Ranges and strings --------------------------------------------------------------------------

awaitable<Reply> get_module_param_range(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    auto a = co_await module_exchange<vadu::Words>(call, ctx, [&](auto tx) {
        return vadu::ReadParamRange{v.vadu_addr(), v.mem_type(), v.param_range(), vadu::StopCondition::None,
                                    std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Words& w) { return data_json(words_json(w)); });
}

awaitable<Reply> get_central_param_range(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    auto a = co_await central_exchange<vadu::Words>(call, ctx, [&](auto tx) {
        return vadu::ReadParamRange{vadu::CENTRAL_UNIT, v.mem_type(), v.param_range(), vadu::StopCondition::None,
                                    std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Words& w) { return data_json(words_json(w)); });
}

awaitable<Reply> get_module_str(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // Reads the same kind of range as the numeric route but passes StopCondition::NullByte and
    // turns the words into one string.
    auto a = co_await module_exchange<vadu::Words>(call, ctx, [&](auto tx) {
        return vadu::ReadParamRange{v.vadu_addr(), v.mem_type(), v.param_range(), vadu::StopCondition::NullByte,
                                    std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Words& w) { return data_json(vadu::params_to_string(w)); });
}

awaitable<Reply> get_central_str(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    auto a = co_await central_exchange<vadu::Words>(call, ctx, [&](auto tx) {
        return vadu::ReadParamRange{vadu::CENTRAL_UNIT, v.mem_type(), v.param_range(), vadu::StopCondition::NullByte,
                                    std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Words& w) { return data_json(vadu::params_to_string(w)); });
}

awaitable<Reply> put_module_param_range(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // A copy, since call.body is reached through a const reference; the copy can then be moved
    // into the task.
    vadu::Words data = body_value(call).words;
    auto a = co_await module_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        // Moving data out works because make runs at most once; on an unreadable handle it does
        // not run and data is simply dropped.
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
        // The words are copied, and text itself stays in this frame because the reply builder
        // reads its two flags after the exchange.
        return vadu::WriteParamRange{v.vadu_addr(), v.mem_type(), v.param_range(), text.words, std::move(tx)};
    });
    co_return finish(std::move(a), [&](const vadu::WriteRangeReply& r) { return string_write_reply_json(r, text); });
}

awaitable<Reply> put_central_str(RouteCall& call, RouteContext& ctx) {
    const auto& v = call.values;
    // The conversion is given the range's length, and replaced characters or cut text are reported
    // in the reply instead of refusing the request.
    vadu::TextParams text = vadu::string_to_params(body_value(call).text, v.param_range().length());
    auto a = co_await central_exchange<vadu::WriteRangeReply>(call, ctx, [&](auto tx) {
        return vadu::WriteParamRange{vadu::CENTRAL_UNIT, v.mem_type(), v.param_range(), text.words, std::move(tx)};
    });
    // finish() calls the builder before it returns, so the reference to text does not outlive this
    // frame.
    co_return finish(std::move(a), [&](const vadu::WriteRangeReply& r) { return string_write_reply_json(r, text); });
}

// --- General message and disconnect --------------------------------------------------------------

awaitable<Reply> post_general_message(RouteCall& call, RouteContext& ctx) {
    // std::get needs a body read with shape GeneralMessage; another shape holds a different
    // alternative and would throw.
    const auto& body = std::get<GeneralMessageData>(call.body);
    auto a = co_await module_exchange<vadu::Bytes>(call, ctx, [&](auto tx) {
        return vadu::GeneralMessage{body.message, body.expect_reply, std::move(tx)};
    });
    co_return finish(std::move(a), [](const vadu::Bytes& bytes) {
        // This a is a local JSON array, separate from the answer a outside the lambda; an empty
        // reply becomes [].
        Json a = Json::array();
        for (auto b : bytes) a.push_back(b);
        return data_json(std::move(a));
    });
}

awaitable<Reply> disconnect(RouteCall& call, RouteContext& ctx) {
    Answer<std::shared_ptr<TaskSender>> queue = connection_queue(call, ctx);
    if (auto* error = std::get_if<Response>(&queue)) co_return Reply{std::move(*error)};
    auto& sender = std::get<std::shared_ptr<TaskSender>>(queue);
    // Answered as soon as the task is queued; the handler closes the transport when it gets there.
    vadu::BusTask task{vadu::Disconnect{}};
    // exchange() is not used because this task has no reply channel to wait on; a returned task
    // means that it could not be queued.
    std::optional<vadu::BusTask> back = co_await sender->queue.send(std::move(task));
    if (back) co_return Reply{handler_failure_response(HandlerFailure::SendFailed)};
    // The 204 means that the task was queued, not that the transport has been closed.
    co_return Reply{make_response(Status::no_content)};
}

}  // namespace vadu_server::http
