#pragma once
// The application layer: an event loop on the main thread, plugins, managed state, windows
// and the calls that pages make, behind one interface with one backend per windowing system.
//
//   desktop_app::Builder builder;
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
// is runtime::blocking_pool, which makes its threads as jobs come.
//
// Exit. exit(code) asks the loop to end with that code; the last window that goes makes a
// request without a code. The run handler sees every request as RunEvent::ExitRequested and may
// prevent it; a request that goes through ends the loop, and run ends the process with the code
// (0 without one) through end_process. A request made once the loop has ended ends the process
// at once with its code.
//
// Backends. Headless when BackendOptions asks for it, when no graphical module is named or when
// the environment names no display: then at the build. Otherwise the choice waits for the first
// window: that build loads the graphical module (GTK with WebKit: desktop_app_webkit, which only
// vadu-studio names) and lets it open its display, and the headless backend takes over when it
// cannot. Until then the main thread runs a plain job queue, so a process that shows no window
// never maps the toolkit.
// Headless windows are records: a page load starts and finishes at once, show and focus are
// noted, a close request that no listener prevents destroys the window. A control channel
// (BackendOptions::control_fd) lets a test act as the user and watch the windows, on either
// backend: see control_channel.hpp for its lines.
//
// Pages. Every window shows one page of the context's asset table, served by the backend from
// its own secure scheme, with the bridge `window.__VADU__` installed before any page script:
// invoke(command, payload) -> promise, listen(event, handler) and emit(event, payload), through
// which Window::emit delivers events. Calls go to the call guard, then to the plugins' handlers,
// then to the invoke handler; a call that none takes is rejected with "Command <id> not found".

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

#include "runtime/asio.hpp"
#include "errors/fatal.hpp"
#include "runtime/notify.hpp"
#include "errors/result.hpp"

namespace desktop_app {

class App;
class Window;

namespace detail {
struct AppCore;
struct WindowCore;
struct ResolverState;
}  // namespace detail

using SetupResult = errors::Result<void, std::string>;

// What the application is, as the backends need it.
struct Context {
    std::string identifier{};  // reverse-domain; names the application's data folder
    std::string product_name{};
    std::string version{};
    // The page files by path ("/index.html"), brotli-compressed; empty: none.
    std::function<std::optional<std::span<const std::uint8_t>>(std::string_view path)> assets{};
    // The Content-Security-Policy sent with every HTML page; empty: none.
    std::string content_security_policy{};
};

struct BackendOptions {
    bool force_headless = false;
    // The graphical backend's module (desktop_app_webkit), loaded when the first window is built
    // and a display may be opened; empty: every window is headless.
    std::filesystem::path graphical_module{};
    // A connected stream socket (or -1) over which the backend reports its windows and takes a
    // test's requests; taken over by the backend (close-on-exec set).
    int control_fd = -1;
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
    // The page file served in place of `page` when the window loads it: the page as it first
    // looks in this window ("frame-dff.{language}.html"), "{language}" standing for the primary
    // subtag of the pages' first language ("en" of "en-GB"). Empty, or a file that the page
    // table lacks: `page` itself.
    std::string page_file;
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

// A message dialog: the buttons by their labels, the first one the default.
struct MessageDialog {
    enum class Kind : std::uint8_t { Info, Warning, Error };
    std::string title;
    std::string message;
    Kind kind = Kind::Info;
    std::vector<std::string> buttons{"OK"};
};
// The index of the pressed button; none when the dialog was closed otherwise.
using MessageAnswer = std::function<void(std::optional<std::size_t>)>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialog {
    enum class Mode : std::uint8_t { Open, Save };
    Mode mode = Mode::Open;
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;   // open: several files
    bool directory = false;  // open: folders instead of files
    std::string default_path;
};
// The chosen paths; none when the dialog was cancelled.
using FileAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

// A handle of one window; copies name the same window. Operations are requests: from another
// thread they are posted to the main thread, and once the window is gone they do nothing.
// Queries answer on the main thread only (elsewhere, and once the window is gone, they give
// the defaults).
class Window {
public:
    Window() = default;
    explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

    const std::string& label() const;
    bool is_open() const;

    void show();
    void set_focus();
    // A close request: refused while the window is not closable; else the close listeners run
    // first and unless one prevents it, the window goes.
    void close();
    void destroy();
    // Adds a close listener (main thread, on every close request of the window).
    void on_close_requested(std::function<void(CloseRequest&)> listener);
    // Adds a listener of the window's inner size (main thread, on every change).
    void on_resized(std::function<void(LogicalSize)> listener);

    void set_title(std::string title);
    // Sets the window icon from an image file; main thread (the file is read here).
    errors::Result<void, std::string> set_icon(const std::filesystem::path& path);
    void set_closable(bool closable);
    void maximize();  // nothing for a window that is not maximizable
    void unmaximize();
    void toggle_maximize();
    void minimize();
    // Moves the window with the pointer while its first button is held (a page's drag region).
    void start_dragging();

    bool is_closable() const;
    bool is_resizable() const;
    bool is_maximizable() const;
    bool is_maximized() const;
    LogicalSize inner_size() const;

    // Delivers an event to the page's listeners; `delivered` (main thread, may be empty) learns
    // how many listeners took it (0 when the page has none or could not be reached).
    void emit(std::string event, nlohmann::json payload, std::function<void(std::size_t)> delivered = {});

    // Native dialogs, modal for this window; the answer comes on the main thread (none at once
    // when the window is gone).
    void message_dialog(MessageDialog dialog, MessageAnswer answer);
    void file_dialog(FileDialog dialog, FileAnswer answer);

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
    T& state(errors::SourceLocation location = errors::SourceLocation::current()) const {
        T* value = try_state<T>();
        if (!value) errors::fatal("state not managed: " + std::string(typeid(T).name()), location);
        return *value;
    }
    // Waits until a value of type T is registered.
    template <class T>
    runtime::awaitable<T*> wait_state() const {
        for (;;) {
            const auto seen = state_notify().epoch();
            if (T* value = try_state<T>()) co_return value;
            co_await state_notify().wait(seen);
        }
    }

    // Builds a window on the main thread; any thread but the main one.
    runtime::awaitable<errors::Result<Window, std::string>> build_window(WindowOptions options) const;
    // The open windows (a snapshot), ordered by label text.
    std::vector<Window> windows() const;
    std::optional<Window> get_window(std::string_view label) const;

    // Hands a call to the invoke handlers as if the window `label` had made it; the answer
    // comes back here as the page would get it: the JSON text of the value, or the rejection's
    // text. Any thread but the main one.
    runtime::awaitable<errors::Result<std::string, std::string>> invoke_as(std::string label, std::string command,
                                                                           nlohmann::json args) const;

    // Opens an existing file or folder with the desktop's default handler (through GIO, which
    // starts the handler from its argument vector, never through a shell); the headless backend
    // reports the request on its control channel instead. An error text when the path does
    // not exist or no handler could be started.
    errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) const;
    // Opens a URL (a link: http, https, mailto, tel) with the desktop's handler of its scheme,
    // the same way.
    errors::Result<void, std::string> open_url(const std::string& url) const;

    const std::shared_ptr<detail::AppCore>& core() const noexcept { return core_; }

private:
    friend class Builder;
    void put_state(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> find_state(std::type_index type) const;
    runtime::Notify& state_notify() const;

    std::shared_ptr<detail::AppCore> core_;
};

// --- Calls from pages ------------------------------------------------------------------------

// The answer of one page call: resolve with a JSON value or reject with a text, once, from any
// thread. Dropping every copy unanswered rejects the call with "the call was dropped unanswered".
// The answer travels as compact JSON text.
class InvokeResolver {
public:
    using Answer = std::function<void(errors::Result<std::string, std::string>)>;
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
    // The calling content is the application's own page (not content from elsewhere).
    bool local_origin = true;
};

// Takes a call (answering it now or later through its resolver) and returns true, or returns
// false to leave it to the next handler. Runs on the main thread; must not block.
using InvokeHandler = std::function<bool(Invoke&)>;

// Decides whether a call may run at all: an error text rejects it before any handler sees it.
using CallGuard = std::function<std::optional<std::string>(const Invoke&)>;

// --- Plugins ---------------------------------------------------------------------------------

struct Plugin {
    std::string name{};  // the script-side namespace and the capability key
    // Run once, in registration order, while the application is built; an error fails the build.
    std::function<SetupResult(App&)> setup{};
    // Page calls are offered to the plugins' handlers first, in registration order.
    InvokeHandler invoke{};
    // Page script run at document start in every window, after the bridge is installed.
    std::string init_script{};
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
    Builder& call_guard(CallGuard guard);

    // Registers the managed state, sets the plugins up in order (an error names the plugin),
    // then opens the backend.
    errors::Result<Application, std::string> build(Context context, BackendOptions options = {});

private:
    std::vector<Plugin> plugins_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
    std::function<SetupResult(App&)> setup_;
    InvokeHandler invoke_;
    CallGuard guard_;
};

// The shell runtime: one thread per hardware thread (at least 2), built on first use. After
// shell_runtime_starts_small() it is built with one thread instead, and gets the others from
// complete_shell_runtime(): a start that has only its first command to run then makes no thread
// that it does not use. Its tasks never block their thread, so one thread serves them all.
runtime::asio::io_context& shell_runtime();
// Called before the first use.
void shell_runtime_starts_small();
// Gives the shell runtime its full number of threads; more calls do nothing.
void complete_shell_runtime();

// Starts `task` on the shell runtime without waiting for it. An exception that leaves the task
// is a broken invariant: a fatal error.
void spawn_shell_task(runtime::awaitable<void> task);

// The user's local data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (the home folder from the password database when HOME is not set).
errors::Result<std::filesystem::path, std::string> local_data_dir();

}  // namespace desktop_app
