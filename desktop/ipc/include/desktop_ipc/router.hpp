#pragma once
// The IPC router of the web interface's Api: get_startup_config, get_dff_json, open_log_dir.
//
// A call's command id is the prefix "vadurpc:" followed by the interface path, a "." and the
// procedure name; Api sits at the root path, so its ids are the prefix and the name.
//
//   page ──call──▶ IpcRouter::handle ──queue (32)──▶ ipc_event_loop ──▶ route_api_message
//                  (never waits)                     (one task)          └─▶ one task per call
//                                                                            on the shell's runtime
//
// - handle() declines an id without the prefix (the deliverer answers "Command <id> not found"),
//   rejects an unregistered interface path ("`<id>` not found") and a call that finds the queue
//   full, and otherwise queues the call and returns at once.
// - The dispatcher lives as long as the router: it ends when the router (the queue's only
//   sender) is gone. A failure in one call never touches another.
// - route_api_message rejects an unknown procedure with "message `<id>` not found" and starts
//   the call's task otherwise. Each task answers its call exactly once.
//
// What the procedures need of the shell sits behind ApiShell, which the deliverer of each call
// provides (in the program: the application of the calling window).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop_ipc/bindings.hpp"
#include "desktop_ipc/types.hpp"
#include "runtime/asio.hpp"
#include "runtime/mpsc.hpp"
#include "errors/result.hpp"

namespace desktop_ipc {

inline constexpr std::string_view kIpcLogTarget = "vadu_studio_lib::ipc";
inline constexpr std::size_t kApiQueueCapacity = 32;

// What the three procedures use of the shell.
class ApiShell {
public:
    virtual ~ApiShell() = default;

    // Where the calls' tasks run (the shell's runtime).
    virtual runtime::asio::any_io_executor executor() = 0;
    // A copy of the configuration stored under the window label, taken under the window table's
    // lock (waiting while a window build holds it); nullopt when the label has no entry.
    virtual runtime::awaitable<std::optional<WindowConfig>> window_config(std::string label) = 0;
    // The DFF file's tree as JSON text, or the loader's error text. The path is used as given.
    virtual runtime::awaitable<errors::Result<JsonText, std::string>> load_dff_json(std::string path) = 0;
    // The application's log folder, or the error text of the path resolver.
    virtual errors::Result<std::filesystem::path, std::string> log_dir() = 0;
    // Opens a folder with the desktop's default handler; the error text on failure.
    virtual errors::Result<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

// The answer of one call: the result as JSON text, or the text of the rejection.
using ApiAnswer = errors::Result<std::string, std::string>;

// One call as the deliverer hands it over.
struct ApiCall {
    std::string command;       // the command id, prefix included
    nlohmann::json args;       // keyed by argument name; keys nobody reads are ignored
    std::string window_label;  // the calling window
    std::shared_ptr<ApiShell> shell;
    std::function<void(ApiAnswer)> answer;  // called once

    void resolve(std::string json_text);
    void reject(std::string error);
};

using ApiSender = runtime::MpscSender<ApiCall>;
using ApiReceiver = runtime::MpscReceiver<ApiCall>;

// Creates the queue of kApiQueueCapacity calls and starts ipc_event_loop on `executor`, whose
// execution context must outlive the returned sender.
ApiSender spawn_api_dispatcher(const runtime::asio::any_io_executor& executor);
// Takes the calls in order, hands each to route_api_message; ends when every sender is gone.
runtime::awaitable<void> ipc_event_loop(ApiReceiver calls);
// Starts the task of the call's procedure on the call's shell executor, or rejects the call.
void route_api_message(ApiCall call);

class IpcRouter {
public:
    IpcRouter(Bindings bindings, std::map<std::string, ApiSender, std::less<>> interfaces);

    // Takes a call: false when its id lacks the prefix (not the router's; `call` is untouched),
    // true when the call was answered (rejected) or queued.
    bool handle(ApiCall& call);

    // The bindings path, argument-name maps and signatures, kept for the exporter.
    const Bindings& bindings() const noexcept { return bindings_; }

private:
    Bindings bindings_;
    std::map<std::string, ApiSender, std::less<>> interfaces_;
};

// The router with Api at the root path; its dispatcher runs on `executor`, whose execution
// context must outlive the router (dropping the router wakes the dispatcher to end).
IpcRouter build_ipc_router(const runtime::asio::any_io_executor& executor);

// --- The procedures ------------------------------------------------------------------------------

// The configuration of the window `label`, or a rejection text when it has none.
runtime::awaitable<errors::Result<WindowConfig, std::string>> get_startup_config(ApiShell& shell, std::string label);
// The DFF tree of `file`, or "Failed to convert DFF: " and the loader's text.
runtime::awaitable<errors::Result<JsonText, std::string>> get_dff_json(ApiShell& shell, std::string file);
// Opens the log folder; false (with an error record) when it cannot be found or opened.
bool open_log_dir(ApiShell& shell);

// One task per call: reads the call's inputs, runs the procedure and answers the call.
runtime::awaitable<void> invoke_get_startup_config(ApiCall call);
runtime::awaitable<void> invoke_get_dff_json(ApiCall call);
runtime::awaitable<void> invoke_open_log_dir(ApiCall call);

// The text argument `key` of `command`, or the argument error:
// "invalid args `file` for command `get_dff_json`: missing required key file" /
// "...: invalid type: number `5`, expected a string".
errors::Result<std::string, std::string> string_arg(const nlohmann::json& args, std::string_view key,
                                                    std::string_view command);

}  // namespace desktop_ipc
