/*
 * Takes a command string with its JSON arguments to one of three procedures and brings the outcome
 * back through the call itself. IpcRouter::handle checks the prefix, picks an interface by path
 * and queues the call; ipc_event_loop empties that queue, and route_api_message starts the
 * matching procedure as a detached coroutine on the shell's executor. answer_call runs the
 * procedure's body and turns its result, or a standard exception, into resolve or reject. An
 * ApiCall is moved along this path, so one stage owns it at a time, and its answer callback is
 * used up by the first reply.
 */
#include "desktop_ipc/router.hpp"

#include <exception>

#include "text/json_text.hpp"
#include "logging/log.hpp"

namespace desktop_ipc {

using errors::err;
using runtime::awaitable;
namespace asio = runtime::asio;

// The callback is taken out of `answer` before it runs, so a later resolve or reject on this call
// finds null and does nothing.
void ApiCall::resolve(std::string json_text) {
    if (auto give = std::exchange(answer, nullptr)) give(std::move(json_text));
}

void ApiCall::reject(std::string error) {
    if (auto give = std::exchange(answer, nullptr)) give(err(std::move(error)));
}

// --- Router and dispatcher -----------------------------------------------------------------------

IpcRouter::IpcRouter(Bindings bindings, std::map<std::string, ApiSender, std::less<>> interfaces)
    : bindings_(std::move(bindings)), interfaces_(std::move(interfaces)) {}

// False means the command lacks the prefix and the call is untouched, so the caller may still
// handle it. True means the call was queued or has been rejected here.
bool IpcRouter::handle(ApiCall& call) {
    std::string_view id = call.command;
    if (!id.starts_with(kCommandPrefix)) return false;
    std::string_view rest = id.substr(kCommandPrefix.size());
    // The last dot splits path from procedure: after the prefix, "a.b.run" gives the path "a.b",
    // while "open_log_dir" has no dot and gives the empty path, the key that build_ipc_router
    // registers.
    const auto dot = rest.rfind('.');
    const std::string_view path = dot == std::string_view::npos ? std::string_view{} : rest.substr(0, dot);
    auto it = interfaces_.find(path);
    if (it == interfaces_.end()) {
        call.reject("`" + call.command + "` not found");
        return true;
    }
    switch (it->second.try_send(std::move(call))) {
        // The call now belongs to the queue, and the task that route_api_message starts for it
        // gives the reply.
        case ApiSender::TrySend::Sent:
            break;
        case ApiSender::TrySend::Full:  // try_send moves the call only when it was queued
            call.reject(                // NOLINT(bugprone-use-after-move)
                "`" + call.command + "` was not queued: " + std::to_string(kApiQueueCapacity) +
                " calls are already waiting");
            break;
        case ApiSender::TrySend::Closed:
            call.reject(  // NOLINT(bugprone-use-after-move)
                "`" + call.command + "` was not queued: the IPC dispatcher has ended");
            break;
    }
    return true;
}

// The loop coroutine owns the receiving end and runs detached, so the returned sender is the
// caller's only hold on it.
ApiSender spawn_api_dispatcher(const asio::any_io_executor& executor) {
    auto [sender, receiver] = runtime::make_mpsc<ApiCall>(kApiQueueCapacity);
    asio::co_spawn(executor, ipc_event_loop(std::move(receiver)), asio::detached);
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(sender);
}

// Routing only starts a task and does not wait for it, so a slow procedure does not hold up the
// calls behind it, and replies may come in another order than the calls. The loop ends when recv
// yields nothing.
awaitable<void> ipc_event_loop(ApiReceiver calls) {
    while (auto call = co_await calls.recv()) route_api_message(std::move(*call));
}

IpcRouter build_ipc_router(const asio::any_io_executor& executor) {
    std::map<std::string, ApiSender, std::less<>> interfaces;
    interfaces.emplace("", spawn_api_dispatcher(executor));
    return IpcRouter(api_bindings(), std::move(interfaces));
}

// Expects a command that handle has already matched: the prefix is cut off unchecked, and substr
// throws if the command is shorter than it. `name` is a view into call.command, so it has to be
// compared before the call is moved.
void route_api_message(ApiCall call) {
    std::string_view name = std::string_view(call.command).substr(kCommandPrefix.size());
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    awaitable<void> (*task)(ApiCall) = nullptr;
    if (name == "get_dff_json") task = invoke_get_dff_json;
    else if (name == "open_log_dir") task = invoke_open_log_dir;
    else if (name == "get_startup_config") task = invoke_get_startup_config;
    if (!task) {
        call.reject("message `" + call.command + "` not found");
        return;
    }
    // Fetched in its own statement because function arguments have no fixed order of evaluation:
    // inside the co_spawn call, `call` could already be moved from when its shell is read.
    auto executor = call.shell->executor();
    asio::co_spawn(executor, task(std::move(call)), asio::detached);
}

// --- Arguments -----------------------------------------------------------------------------------

namespace {

// How a JSON value that should have been a text is named in the argument error.
std::string unexpected(const nlohmann::json& value) {
    // Scalars are shown with their value, so 5 becomes "number `5`"; arrays and objects are named
    // by kind alone, which keeps the message short whatever their size.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + text::json_text(value) + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "number `" + text::json_text(value) + "`";
        case nlohmann::json::value_t::array:
            return "array";
        case nlohmann::json::value_t::object:
            return "object";
        default:
            return "a value that is not a text";
    }
}

}  // namespace

errors::Result<std::string, std::string> string_arg(const nlohmann::json& args, std::string_view key,
                                                    std::string_view command) {
    // Shared opening of the three errors. For {"file":5} the whole text reads "invalid args `file`
    // for command `get_dff_json`: invalid type: number `5`, expected a string".
    const std::string lead = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    // Arguments that are not an object, null included, are reported as a missing key.
    if (!args.is_object()) return err(lead + "missing required key " + std::string(key));
    auto it = args.find(key);
    if (it == args.end()) return err(lead + "missing required key " + std::string(key));
    if (!it->is_string()) return err(lead + "invalid type: " + unexpected(*it) + ", expected a string");
    return it->get<std::string>();
}

// --- Procedures ----------------------------------------------------------------------------------

awaitable<errors::Result<WindowConfig, std::string>> get_startup_config(ApiShell& shell, std::string label) {
    // `label` is taken by value, so it lives in the coroutine frame and is still there for the
    // error text after the wait.
    auto looking = shell.window_config(label);
    auto config = co_await std::move(looking);
    if (!config) co_return err("no start-up configuration for window `" + label + "`");
    co_return std::move(*config);
}

awaitable<errors::Result<JsonText, std::string>> get_dff_json(ApiShell& shell, std::string file) {
    auto loading = shell.load_dff_json(std::move(file));
    auto json = co_await std::move(loading);
    if (!json) co_return err("Failed to convert DFF: " + json.error());
    co_return std::move(*json);
}

// Both failures are logged and become false, so the page gets a resolved call with the value false
// rather than a rejection.
bool open_log_dir(ApiShell& shell) {
    auto dir = shell.log_dir();
    if (!dir) {
        logging::log(logging::Level::Error, kIpcLogTarget, "Faild to get log dir. Error: " + dir.error());
        return false;
    }
    if (auto opened = shell.open_path(*dir); !opened) {
        logging::log(logging::Level::Error, kIpcLogTarget, "Failed to open log dir. Error: " + opened.error());
        return false;
    }
    return true;
}

namespace {

// Calls are made before their co_await throughout: g++ 12 destroys argument temporaries that
// live across a suspension twice.
using CallBody = awaitable<ApiAnswer> (*)(const ApiCall&);

// Runs the body of one call and answers the call with its outcome, whatever happens.
awaitable<void> answer_call(ApiCall call, CallBody body) {
    // Filled either by the body or by the handler below, so it holds a value once the try block is
    // left by a return or a standard exception.
    std::optional<ApiAnswer> answer;
    try {
        // The body gets a reference to `call`, which stays valid across its suspensions because
        // this coroutine's frame owns the call until the reply is given.
        auto running = body(call);
        answer.emplace(co_await std::move(running));
    } catch (const std::exception& e) {
        answer.emplace(err(std::string(e.what())));
    }
    if (*answer) call.resolve(std::move(answer->value()));
    else call.reject(std::move(answer->error()));
}

awaitable<ApiAnswer> startup_config_answer(const ApiCall& call) {
    auto looking = get_startup_config(*call.shell, call.window_label);
    auto config = co_await std::move(looking);
    if (!config) co_return err(std::move(config.error()));
    // Serializing can fail as well; its result is passed on unchanged, so that error rejects the
    // call too.
    co_return serialize_window_config(*config);
}

awaitable<ApiAnswer> dff_json_answer(const ApiCall& call) {
    // The argument is checked first, so a missing or mistyped "file" is rejected without asking
    // the shell to load anything.
    auto file = string_arg(call.args, "file", "get_dff_json");
    if (!file) co_return err(std::move(file.error()));
    auto loading = get_dff_json(*call.shell, std::move(*file));
    auto json = co_await std::move(loading);
    if (!json) co_return err(std::move(json.error()));
    co_return std::move(json->text);
}

awaitable<ApiAnswer> open_log_dir_answer(const ApiCall& call) {
    // Runs without suspending; the reply is the JSON text of a boolean.
    co_return std::string(open_log_dir(*call.shell) ? "true" : "false");
}

}  // namespace

// These three are plain functions, not coroutines: each moves the call into answer_call's
// parameter. Their common signature lets route_api_message hold them in one function pointer.
awaitable<void> invoke_get_startup_config(ApiCall call) { return answer_call(std::move(call), startup_config_answer); }
awaitable<void> invoke_get_dff_json(ApiCall call) { return answer_call(std::move(call), dff_json_answer); }
awaitable<void> invoke_open_log_dir(ApiCall call) { return answer_call(std::move(call), open_log_dir_answer); }

}  // namespace desktop_ipc
