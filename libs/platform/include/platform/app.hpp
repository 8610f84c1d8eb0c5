#pragma once
// The application layer: an event loop on the main thread, plugins, managed state, windows
// and the calls that pages make, behind one interface with one backend per windowing system.
//
//   platform::app::Builder builder;
//   builder.plugin({"log", [](App& app) -> SetupResult { ... }});
//   builder.manage(std::make_shared<MyState>());
//   builder.setup([](App& app) -> SetupResult { ... });   // once, on the loop's first ready event
//   auto built = builder.build(context, options);          // plugins set up in order, then the
//   if (!built) ...;                                       // display is opened
//   built->run([](App& app, RunEvent& event) { ... });     // never returns
//
// Threads. The loop, every backend call and every window event run on the main thread (the one
// that calls run). Everything else may be called from any thread: operations that must run on
// the main thread are posted to it (window operations as requests; build_window is awaited).
// The shell runtime (shell_runtime) is a multi-thread pool built on first use; its blocking pool
// is platform::blocking_pool.
//
// Exit. exit(code) asks the loop to end with that code; the last window that goes makes a
// request without a code. The run handler sees every request as RunEvent::ExitRequested and may
// prevent it; a request that goes through ends the loop, and run ends the process with the code
// (0 without one) through end_process. A request made once the loop has ended ends the process
// at once with its code.
//
// Backends. Chosen when the application is built: headless when BackendOptions asks for it or
// when no graphical backend can open its display. Headless windows are records: a page load
// starts and finishes at once, show and focus are noted, a close request that no listener
// prevents destroys the window. A headless control channel (BackendOptions::headless_control_fd)
// lets a test act as the user and watch the windows: see headless_backend.cpp for its lines.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/asio.hpp"
#include "platform/fatal.hpp"
#include "platform/notify.hpp"
#include "platform/result.hpp"

namespace platform::app {

class App;
class Window;

namespace detail {
struct AppCore;
struct WindowCore;
struct ResolverState;
}  // namespace detail

using SetupResult = Result<void, std::string>;

// What the application is, as the backends need it.
struct Context {
    std::string identifier;    // reverse-domain; names the application's data folder
    std::string product_name;
    std::string version;
    // The page files by path ("/index.html"), compressed as the backend expects; empty: none.
    std::function<std::optional<std::span<const std::uint8_t>>(std::string_view path)> assets;
};

struct BackendOptions {
    bool force_headless = false;
    // A connected stream socket (or -1) over which the headless backend reports its windows and
    // takes a test's requests; taken over by the backend (close-on-exec set).
    int headless_control_fd = -1;
};

// --- Windows ---------------------------------------------------------------------------------

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

enum class PageLoadEvent : std::uint8_t { Started, Finished };

// The close request that a user or a command makes; a listener may prevent the default, which
// is the window's destruction.
class CloseRequest {
public:
    void prevent() noexcept { prevented_ = true; }
    bool prevented() const noexcept { return prevented_; }

private:
    bool prevented_ = false;
};

struct WindowOptions {
    std::string label;  // unique among the open windows
    std::string page = "index.html";
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool resizable = true;
    bool maximizable = true;
    bool decorations = true;
    bool centered = false;
    std::optional<double> prevent_overflow_margin;  // keep inside the monitor's work area
    bool visible = true;
    std::optional<Rgba> background;  // window and page
    // At the start and the end of every page load; main thread.
    std::function<void(Window&, PageLoadEvent)> on_page_load;
};

// A handle of one window; copies name the same window. Operations are requests: from another
// thread they are posted to the main thread, and once the window is gone they do nothing.
class Window {
public:
    Window() = default;
    explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

    const std::string& label() const;
    bool is_open() const;

    void show();
    void set_focus();
    // A close request: the close listeners run first; unless one prevents it, the window goes.
    void close();
    void destroy();
    // Adds a close listener (main thread, on every close request of the window).
    void on_close_requested(std::function<void(CloseRequest&)> listener);

    bool operator==(const Window& o) const noexcept { return core_ == o.core_; }

private:
    std::shared_ptr<detail::WindowCore> core_;
};

// --- Run events ------------------------------------------------------------------------------

class RunEvent {
public:
    enum class Kind : std::uint8_t {
        Ready,          // the loop's first ready event, right after the setup hook
        ExitRequested,  // code() tells the requested code; prevent_exit() keeps the loop going
    };

    explicit RunEvent(Kind kind, std::optional<int> code = std::nullopt) : kind_(kind), code_(code) {}

    Kind kind() const noexcept { return kind_; }
    std::optional<int> code() const noexcept { return code_; }
    void prevent_exit() noexcept { prevented_ = true; }
    bool exit_prevented() const noexcept { return prevented_; }

private:
    Kind kind_;
    std::optional<int> code_;
    bool prevented_ = false;
};

using RunHandler = std::function<void(App&, RunEvent&)>;

// --- The application handle ------------------------------------------------------------------

class App {
public:
    App() = default;
    explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

    const Context& context() const;
    std::string_view backend_name() const;
    bool on_main_thread() const;

    // Asks the loop to end with `code`; any thread.
    void exit(int code) const;
    // Runs `job` on the main thread, after what is already queued; any thread.
    void run_on_main_thread(std::function<void()> job) const;

    // Managed state: one value per type. A second registration of a type is a broken
    // invariant (fatal); state<T>() of a type that is not there too.
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        put_state(typeid(T), std::shared_ptr<void>(std::move(value)));
    }
    template <class T>
    T* try_state() const {
        return static_cast<T*>(find_state(typeid(T)).get());
    }
    template <class T>
    T& state(SourceLocation location = SourceLocation::current()) const {
        T* value = try_state<T>();
        if (!value) fatal("state not managed: " + std::string(typeid(T).name()), location);
        return *value;
    }
    // Waits until a value of type T is registered.
    template <class T>
    awaitable<T*> wait_state() const {
        for (;;) {
            const auto seen = state_notify().epoch();
            if (T* value = try_state<T>()) co_return value;
            co_await state_notify().wait(seen);
        }
    }

    // Builds a window on the main thread; any thread but the main one.
    awaitable<Result<Window, std::string>> build_window(WindowOptions options) const;
    // The open windows (a snapshot), ordered by label text.
    std::vector<Window> windows() const;
    std::optional<Window> get_window(std::string_view label) const;

    // Hands a call to the invoke handlers as if the window `label` had made it; the answer
    // comes back here as the page would get it: the JSON text of the value, or the rejection's
    // text. Any thread but the main one.
    awaitable<Result<std::string, std::string>> invoke_as(std::string label, std::string command,
                                                          nlohmann::json args) const;

    // Opens an existing file or folder with the desktop's default handler (through GIO, which
    // starts the handler from its argument vector, never through a shell); the headless backend
    // reports the request on its control channel instead. An error text when the path does
    // not exist or no handler could be started.
    Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) const;

    const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }

private:
    friend class Builder;
    void put_state(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> find_state(std::type_index type) const;
    Notify& state_notify() const;

    std::shared_ptr<detail::AppCore> core_;
};

// --- Calls from pages ------------------------------------------------------------------------

// The answer of one page call: resolve with a JSON value or reject with a text, once, from any
// thread. Dropping every copy unanswered rejects the call with "the call was dropped unanswered".
// The answer travels as compact JSON text.
class InvokeResolver {
public:
    using Answer = std::function<void(Result<std::string, std::string>)>;
    InvokeResolver() = default;
    explicit InvokeResolver(Answer answer);

    void resolve(nlohmann::json value) const;
    // Resolves with a JSON text that reaches the page unchanged (member order included); the
    // caller vouches that it is one compact JSON value.
    void resolve_json_text(std::string json_text) const;
    void reject(std::string error) const;

private:
    std::shared_ptr<detail::ResolverState> state_;
};

struct Invoke {
    std::string command;       // the command id as the page sent it
    nlohmann::json args;       // one object keyed by argument name
    std::string window_label;  // the calling window
    App app;
    InvokeResolver resolver;
};

// Takes a call (answering it now or later through its resolver) and returns true, or returns
// false to leave it to the next handler. Runs on the main thread; must not block.
using InvokeHandler = std::function<bool(Invoke&)>;

// --- Plugins ---------------------------------------------------------------------------------

struct Plugin {
    std::string name;  // the script-side namespace and the capability key
    // Run once, in registration order, while the application is built; an error fails the build.
    std::function<SetupResult(App&)> setup;
    // Page calls are offered to the plugins' handlers first, in registration order.
    InvokeHandler invoke;
};

// A built application, not yet running.
class Application {
public:
    explicit Application(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

    App handle() const { return App(core_); }

    // Runs the loop on this thread (from now on the main thread) until an exit request goes
    // through, and returns its code; for tests. Runs once.
    int run_until_exit(RunHandler handler);
    // run_until_exit, then end_process with the code.
    [[noreturn]] void run(RunHandler handler);

private:
    std::shared_ptr<detail::AppCore> core_;
};

class Builder {
public:
    Builder& plugin(Plugin plugin);
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        states_.push_back({typeid(T), std::shared_ptr<void>(std::move(value))});
        return *this;
    }
    Builder& setup(std::function<SetupResult(App&)> hook);
    Builder& invoke_handler(InvokeHandler handler);

    // Registers the managed state, sets the plugins up in order (an error names the plugin),
    // then opens the backend.
    Result<Application, std::string> build(Context context, BackendOptions options = {});

private:
    std::vector<Plugin> plugins_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
    std::function<SetupResult(App&)> setup_;
    InvokeHandler invoke_;
};

// The shell runtime: one thread per hardware thread, built on first use.
asio::thread_pool& shell_runtime();

// Starts `task` on the shell runtime without waiting for it. An exception that leaves the task
// is a broken invariant: a fatal error.
void spawn_shell_task(awaitable<void> task);

// The user's local data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (the home folder from the password database when HOME is not set).
Result<std::filesystem::path, std::string> local_data_dir();

}  // namespace platform::app
