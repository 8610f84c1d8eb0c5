// The application layer's core: the loop's rules, managed state, plugins, the window table and
// the page calls. Backends (backend.hpp) only create native windows and run the main thread.

#include "desktop_app/app.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend.hpp"
#include "logging/log.hpp"
#include "text/json_text.hpp"
#include "runtime/oneshot.hpp"
#include "errors/process_end.hpp"

namespace desktop_app {
namespace detail {

// Window and App are thin handles on the shared core objects here, and what they ask of a native
// window runs as a job on the main thread. A page call comes in through its window's invoke event,
// passes the guard, the plugins and the application's handler in turn, and is answered through a
// resolver that gives one answer at most. Builder::build assembles the core, run_until_exit then
// runs it once, and an exit request, which the end of the last window also sends, stops the loop.
// The window table and the state map each have their own mutex. A separate thread pool runs the
// shell's coroutines.
constexpr std::string_view kAppLog = "desktop_app";

// Holds the one answer callback of a page call: the first give() takes it, and later ones find it
// empty and do nothing.
struct ResolverState {
    std::mutex mutex;
    InvokeResolver::Answer answer;

    void give(errors::Result<std::string, std::string> result) {
        InvokeResolver::Answer taken;
        {
            std::lock_guard lock(mutex);
            taken = std::move(answer);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly;
            // the "already answered" test rests on that.
            answer = nullptr;
        }
        // Called outside the lock, so a callback that reaches this resolver again does not
        // deadlock on the mutex.
        if (taken) taken(std::move(result));
    }
    // The last owner going away without an answer gives an error, so the caller is not left
    // waiting. No lock is needed, as nobody else can hold the state by now.
    ~ResolverState() {
        if (answer) answer(errors::err(std::string("the call was dropped unanswered")));
    }
};

// One window's shared record, held by the table and by the Window handles. The way back to the
// application is weak, because the core owns the table and a strong pointer would form a cycle;
// each use has to lock it and cope with null.
struct WindowCore {
    std::string label;
    std::weak_ptr<AppCore> app;
    std::function<void(Window&, PageLoadEvent)> on_page_load;
    // Main thread only:
    std::unique_ptr<BackendWindow> native;
    std::vector<std::function<void(CloseRequest&)>> close_listeners;
    std::vector<std::function<void(LogicalSize)>> resize_listeners;
    // Listeners may hold handles of their own window: dropped once it is gone or the loop ends.
    void drop_listeners() {
        close_listeners.clear();
        resize_listeners.clear();
    }
    // Atomic because handles read it on any thread. It goes from true to false once, in
    // window_destroyed; native is not reset then, so test this flag before using native.
    std::atomic<bool> open{true};
    std::atomic<bool> closable{true};
    // These two need no atomics: create_window sets them before the record is shared, and
    // afterwards they are only read.
    bool resizable = true;
    bool maximizable = true;

    // The last handle may go on any thread: a native window is only ever torn down on the main
    // thread while the loop runs.
    ~WindowCore();
};

// Moves forward only: run_until_exit sets Running and handle_exit_request sets Ended.
enum class Phase : int { Built, Running, Ended };

// Must be owned by a shared_ptr before handle() or request_exit() is called, since both use
// shared_from_this to keep the core alive in handles and posted jobs.
struct AppCore : std::enable_shared_from_this<AppCore> {
    Context context;
    std::unique_ptr<Backend> backend;
    std::vector<Plugin> plugins;
    InvokeHandler invoke;
    CallGuard guard;
    std::function<SetupResult(App&)> setup;

    std::mutex state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;
    runtime::Notify state_notify;

    mutable std::mutex windows_mutex;
    // The transparent std::less<> lets get_window search by string_view without building a string.
    std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

    // Until run_until_exit sets it, this equals no running thread's id, so on_main_thread() is
    // false everywhere and on_main posts.
    std::atomic<std::thread::id> main_thread{};
    std::atomic<Phase> phase{Phase::Built};
    RunHandler run_handler;
    int exit_code = 0;

    App handle() { return App(shared_from_this()); }

    bool on_main_thread() const { return main_thread.load() == std::this_thread::get_id(); }

    // Runs `job` now when on the main thread, else posts it there.
    void on_main(std::function<void()> job) {
        // On the main thread the job has finished when this returns, and it may run in the middle
        // of another job; from elsewhere the caller goes on without waiting.
        if (on_main_thread()) job();
        else backend->post(std::move(job));
    }

    void request_exit(std::optional<int> code) {
        // After the loop has ended handle_exit_request would ignore the request, so the process is
        // ended here, with 0 when no code was given.
        if (phase.load() == Phase::Ended) {
            logging::logf(logging::Level::Error, kAppLog, "Exit with code {} requested after the event loop ended",
                          code.value_or(0));
            errors::end_process(code.value_or(0));
        }
        // Goes through post even on the main thread, unlike on_main. The strong self keeps the
        // core alive until the job has run.
        backend->post([self = shared_from_this(), code] { self->handle_exit_request(code); });
    }

    void handle_exit_request(std::optional<int> code) {
        // Several requests may be queued. The first one that is not prevented sets Ended, and the
        // rest stop here, so the exit code is not overwritten.
        if (phase.load() != Phase::Running) return;
        RunEvent event(RunEvent::Kind::ExitRequested, code);
        App app = handle();
        if (run_handler) run_handler(app, event);
        // A prevented exit leaves the phase at Running, so the loop goes on, even with no window
        // left, and a later request asks the handler again.
        if (event.exit_prevented()) return;
        exit_code = code.value_or(0);
        // Set before quit(), so whatever runs during the shutdown already sees Ended; ~WindowCore,
        // for one, then no longer posts.
        phase = Phase::Ended;
        backend->quit();
    }

    // The first taker ends the chain. Returning true means the plugin or handler has taken over
    // the answer, now or later through the resolver; false passes the call on. The guard comes
    // first, so a refused call reaches no plugin.
    void dispatch(Invoke call) {
        if (guard) {
            if (auto refused = guard(call)) {
                call.resolver.reject(std::move(*refused));
                return;
            }
        }
        for (auto& plugin : plugins) {
            if (plugin.invoke && plugin.invoke(call)) return;
        }
        if (invoke && invoke(call)) return;
        call.resolver.reject("Command " + call.command + " not found");
    }

    // Main thread.
    void close_window(const std::shared_ptr<WindowCore>& window) {
        if (!window->open) return;
        if (!window->closable) {
            logging::logf(logging::Level::Info, kAppLog,
                          "The close request of window {} is refused: it is not closable", window->label);
            return;
        }
        CloseRequest request;
        // A listener may add listeners; walk a copy.
        auto listeners = window->close_listeners;
        // All listeners run, even after one has prevented the close, and they share one request.
        for (auto& listener : listeners) listener(request);
        // A listener may have destroyed the window itself; destroy_window tests that again.
        if (!request.prevented()) destroy_window(window);
    }

    // Skips the close listeners and the closable flag. It only asks the native window to go: the
    // table entry and the open flag change when the backend reports the destruction to
    // window_destroyed.
    void destroy_window(const std::shared_ptr<WindowCore>& window) {
        if (window->open && window->native) window->native->destroy();
    }

    void window_destroyed(const std::shared_ptr<WindowCore>& window) {
        // The exchange lets a single report through, so a repeated one cannot send a second exit
        // request.
        if (!window->open.exchange(false)) return;
        window->drop_listeners();
        bool last = false;
        {
            std::lock_guard lock(windows_mutex);
            auto it = windows.find(window->label);
            // The pointer is compared as well as the label, so a window removes its own entry and
            // not another window's under the same label.
            if (it != windows.end() && it->second == window) windows.erase(it);
            last = windows.empty();
        }
        // Sent after the lock is released. No code is given, which lets the run handler tell this
        // from App::exit(code); the exit code becomes 0.
        if (last) request_exit(std::nullopt);
    }

    // Runs on the main thread, as a job posted by build_window. The table is unlocked while the
    // backend works, because its events may need the same mutex, as window_destroyed does.
    errors::Result<Window, std::string> create_window(WindowOptions options) {
        {
            std::lock_guard lock(windows_mutex);
            if (windows.contains(options.label)) {
                return errors::err("a window with the label `" + options.label + "` already exists");
            }
        }
        auto window = std::make_shared<WindowCore>();
        window->label = options.label;
        window->app = weak_from_this();
        window->on_page_load = options.on_page_load;
        window->resizable = options.resizable;
        window->maximizable = options.maximizable;
        // The callbacks go to the backend's window, which this record owns; a strong pointer in
        // them could keep the record alive through its own member.
        std::weak_ptr<WindowCore> weak = window;
        WindowEvents events;
        events.page_load = [weak](PageLoadEvent event) {
            auto w = weak.lock();
            if (!w || !w->open || !w->on_page_load) return;
            Window handle(w);
            w->on_page_load(handle, event);
        };
        events.close_requested = [weak] {
            auto w = weak.lock();
            if (!w) return;
            if (auto core = w->app.lock()) core->close_window(w);
        };
        events.destroyed = [weak] {
            auto w = weak.lock();
            if (!w) return;
            if (auto core = w->app.lock()) core->window_destroyed(w);
        };
        events.resized = [weak](LogicalSize size) {
            auto w = weak.lock();
            if (!w || !w->open) return;
            // A copy, because on the main thread on_resized adds to the list at once, and a
            // listener that destroys the window may get it cleared; both would break the loop's
            // iterators.
            auto listeners = w->resize_listeners;
            for (auto& listener : listeners) listener(size);
        };
        events.invoke = [weak](std::string command, nlohmann::json args, InvokeResolver resolver, bool local) {
            auto w = weak.lock();
            // Null when either the window or the application has gone; the call is still answered,
            // with an error.
            auto core = w ? w->app.lock() : nullptr;
            if (!core) {
                resolver.reject("the window has gone");
                return;
            }
            // The label is taken from the window's record and not from the page, so the guard and
            // the handlers can tell which window is calling.
            core->dispatch(
                Invoke{std::move(command), std::move(args), w->label, core->handle(), std::move(resolver), local});
        };
        auto native = backend->create_window(options, std::move(events));
        // Nothing is in the table yet, so a failure needs no undoing and the label stays free.
        if (!native) return errors::err(native.error());
        // Stored before the window enters the table, so a window that other threads find there has
        // its native part.
        window->native = std::move(*native);
        {
            std::lock_guard lock(windows_mutex);
            windows.emplace(window->label, window);
        }
        return Window(window);
    }
};

WindowCore::~WindowCore() {
    if (!native) return;
    const auto core = app.lock();
    if (core && core->phase.load() == Phase::Running && !core->on_main_thread()) {
        // std::function needs a copyable callable, so the unique_ptr becomes a shared_ptr. The
        // reset tears the window down inside the job, not whenever the job object happens to be
        // freed.
        core->backend->post([native = std::shared_ptr<BackendWindow>(std::move(native))]() mutable { native.reset(); });
    }
}

}  // namespace detail

using detail::AppCore;
using detail::Phase;
using detail::WindowCore;

// --- InvokeResolver ----------------------------------------------------------------------------

InvokeResolver::InvokeResolver(Answer answer) : state_(std::make_shared<detail::ResolverState>()) {
    state_->answer = std::move(answer);
}

void InvokeResolver::resolve(nlohmann::json value) const {
    // A resolver without state does nothing.
    if (state_) state_->give(text::json_text(value));
}

// The text is passed on unparsed: the caller answers for it being valid JSON.
void InvokeResolver::resolve_json_text(std::string json_text) const {
    if (state_) state_->give(std::move(json_text));
}

void InvokeResolver::reject(std::string error) const {
    if (state_) state_->give(errors::err(std::move(error)));
}

// --- Window ------------------------------------------------------------------------------------

namespace {
// label() returns a reference, so a handle without a window needs a string that lives as long as
// the program.
const std::string kNoLabel;

bool on_main(const std::shared_ptr<WindowCore>& window) {
    auto core = window->app.lock();
    return core && core->on_main_thread();
}

// The common path of the Window requests. A request on a closed window, or after the application
// has gone, is dropped silently.
void window_request(const std::shared_ptr<WindowCore>& window,
                    std::function<void(const std::shared_ptr<WindowCore>&)> op) {
    if (!window || !window->open) return;
    auto core = window->app.lock();
    if (!core) return;
    core->on_main([window, op = std::move(op)] {
        // Tested again, because the window may have been destroyed between the post and the run.
        // The captured pointer keeps the record alive, but not the native window usable.
        if (window->open) op(window);
    });
}
}  // namespace

const std::string& Window::label() const { return core_ ? core_->label : kNoLabel; }
bool Window::is_open() const { return core_ && core_->open; }

void Window::show() {
    window_request(core_, [](const auto& w) { w->native->show(); });
}

void Window::set_focus() {
    window_request(core_, [](const auto& w) { w->native->set_focus(); });
}

// Takes the same path as a close request from the native window, so the closable flag or a
// listener can refuse it; destroy() passes both by.
void Window::close() {
    window_request(core_, [](const auto& w) {
        if (auto core = w->app.lock()) core->close_window(w);
    });
}

void Window::destroy() {
    window_request(core_, [](const auto& w) {
        if (auto core = w->app.lock()) core->destroy_window(w);
    });
}

// From another thread the listener is added by a posted job, so it misses a close request handled
// before that job.
void Window::on_close_requested(std::function<void(CloseRequest&)> listener) {
    window_request(core_, [listener = std::move(listener)](const auto& w) { w->close_listeners.push_back(listener); });
}

void Window::on_resized(std::function<void(LogicalSize)> listener) {
    window_request(core_, [listener = std::move(listener)](const auto& w) { w->resize_listeners.push_back(listener); });
}

void Window::set_title(std::string title) {
    window_request(core_, [title = std::move(title)](const auto& w) { w->native->set_title(title); });
}

errors::Result<void, std::string> Window::set_icon(const std::filesystem::path& path) {
    // The result is wanted at once, so nothing is posted: off the main thread this gives the error
    // even for an open window.
    if (!core_ || !core_->open || !on_main(core_)) return errors::err(std::string("the window has gone"));
    return core_->native->set_icon(path);
}

void Window::set_closable(bool closable) {
    if (!core_) return;
    // Stored at once on the calling thread, so a close request already waiting in the queue meets
    // the new value; the native window follows in the job.
    core_->closable = closable;
    window_request(core_, [closable](const auto& w) { w->native->set_closable(closable); });
}

void Window::maximize() {
    window_request(core_, [](const auto& w) {
        if (w->maximizable) w->native->maximize();
    });
}

// Not tied to the maximizable flag, so a maximized window can be restored in any case.
void Window::unmaximize() {
    window_request(core_, [](const auto& w) { w->native->unmaximize(); });
}

void Window::toggle_maximize() {
    // The state is read inside the job and not at the call, so two toggles queued in a row cancel
    // out.
    window_request(core_, [](const auto& w) {
        if (w->native->is_maximized()) w->native->unmaximize();
        else if (w->maximizable) w->native->maximize();
    });
}

void Window::minimize() {
    window_request(core_, [](const auto& w) { w->native->minimize(); });
}

void Window::start_dragging() {
    window_request(core_, [](const auto& w) { w->native->start_dragging(); });
}

bool Window::is_closable() const { return core_ && core_->closable; }
bool Window::is_resizable() const { return core_ && core_->resizable; }
bool Window::is_maximizable() const { return core_ && core_->maximizable; }

// Native state is read only on the main thread. Elsewhere the answer is false whatever the window
// looks like, and inner_size() likewise gives a default size.
bool Window::is_maximized() const { return core_ && core_->open && on_main(core_) && core_->native->is_maximized(); }

LogicalSize Window::inner_size() const {
    if (!core_ || !core_->open || !on_main(core_)) return {};
    return core_->native->inner_size();
}

void Window::emit(std::string event, nlohmann::json payload, std::function<void(std::size_t)> delivered) {
    if (!core_ || !core_->open) {
        if (delivered && core_) {
            // A closed window reports 0 deliveries, on the main thread like the jobs of an open
            // one.
            if (auto app = core_->app.lock()) app->on_main([delivered] { delivered(0); });
        }
        return;
    }
    // The callback can be moved out of the lambda because window_request runs its operation at
    // most once.
    window_request(core_, [event = std::move(event), payload = std::move(payload), delivered = std::move(delivered)](
                              const auto& w) mutable { w->native->emit(event, payload, std::move(delivered)); });
}

void Window::message_dialog(MessageDialog dialog, MessageAnswer answer) {
    auto core = core_ ? core_->app.lock() : nullptr;
    if (!core || !core_->open) {
        if (core) core->on_main([answer] { answer(std::nullopt); });
        return;
    }
    // window_request would drop the job of a closed window; here the asker has to hear nullopt,
    // also when the window closes before the job runs.
    core->on_main([window = core_, dialog = std::move(dialog), answer = std::move(answer)] {
        if (window->open) window->native->message_dialog(dialog, answer);
        else answer(std::nullopt);
    });
}

// Answers by the same rules as message_dialog.
void Window::file_dialog(FileDialog dialog, FileAnswer answer) {
    auto core = core_ ? core_->app.lock() : nullptr;
    if (!core || !core_->open) {
        if (core) core->on_main([answer] { answer(std::nullopt); });
        return;
    }
    core->on_main([window = core_, dialog = std::move(dialog), answer = std::move(answer)] {
        if (window->open) window->native->file_dialog(dialog, answer);
        else answer(std::nullopt);
    });
}

// --- App ---------------------------------------------------------------------------------------

const Context& App::context() const { return core_->context; }
// The backend is null while the plugins' setup hooks run, and the name is empty then.
std::string_view App::backend_name() const { return core_->backend ? core_->backend->name() : std::string_view{}; }
bool App::on_main_thread() const { return core_->on_main_thread(); }

void App::exit(int code) const { core_->request_exit(code); }

void App::run_on_main_thread(std::function<void()> job) const { core_->backend->post(std::move(job)); }

void App::put_state(std::type_index type, std::shared_ptr<void> value) const {
    bool added;
    {
        std::lock_guard lock(core_->state_mutex);
        // emplace leaves an existing entry alone and returns false, so the first value of a type
        // stays.
        added = core_->states.emplace(type, std::move(value)).second;
    }
    // Outside the lock: the fatal-error hook may read state.
    if (!added) errors::fatal("state registered twice: " + std::string(type.name()));
    // Wakes those waiting on state_notify(). The entry is already in the map, so their next
    // find_state sees it.
    core_->state_notify.notify_all();
}

// Null when the type was not registered. The pointer is untyped, so the caller has to cast it to
// the type it used as the key.
std::shared_ptr<void> App::find_state(std::type_index type) const {
    std::lock_guard lock(core_->state_mutex);
    auto it = core_->states.find(type);
    return it == core_->states.end() ? nullptr : it->second;
}

runtime::Notify& App::state_notify() const { return core_->state_notify; }

runtime::awaitable<errors::Result<Window, std::string>> App::build_window(WindowOptions options) const {
    auto [tx, rx] = runtime::make_oneshot<errors::Result<Window, std::string>>();
    // Shared because the posted std::function must be copyable and the sender is only moved.
    auto sender = std::make_shared<runtime::OneshotSender<errors::Result<Window, std::string>>>(std::move(tx));
    core_->backend->post([core = core_, options = std::move(options), sender]() mutable {
        sender->send(core->create_window(std::move(options)));
    });
    auto result = co_await rx.recv();
    // Empty when the sender was destroyed without sending, as when the job is dropped before it
    // runs.
    if (!result) co_return errors::err(std::string("the event loop has ended"));
    co_return std::move(*result);
}

// A snapshot in label order. Its windows may close at any time after the lock is released.
std::vector<Window> App::windows() const {
    std::lock_guard lock(core_->windows_mutex);
    std::vector<Window> out;
    out.reserve(core_->windows.size());
    for (auto& [label, window] : core_->windows) out.emplace_back(window);
    return out;
}

errors::Result<void, std::string> App::open_with_default_handler(const std::filesystem::path& path) const {
    struct stat info {};
    // stat follows symbolic links, so a link to nothing fails here too, before any handler is
    // started.
    if (::stat(path.c_str(), &info) != 0) return errors::err(std::system_category().message(errno));
    return core_->backend->open_with_default_handler(path);
}

errors::Result<void, std::string> App::open_url(const std::string& url) const { return core_->backend->open_url(url); }

std::optional<Window> App::get_window(std::string_view label) const {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return std::nullopt;
    return Window(it->second);
}

// Runs a command as if the window `label` had called it, through the same guard and handlers on
// the main thread. The label is not looked up in the table, so no such window needs to exist.
runtime::awaitable<errors::Result<std::string, std::string>> App::invoke_as(std::string label, std::string command,
                                                                            nlohmann::json args) const {
    auto [tx, rx] = runtime::make_oneshot<errors::Result<std::string, std::string>>();
    auto sender = std::make_shared<runtime::OneshotSender<errors::Result<std::string, std::string>>>(std::move(tx));
    InvokeResolver resolver(
        [sender](errors::Result<std::string, std::string> answer) { sender->send(std::move(answer)); });
    core_->backend->post(
        [core = core_, call = Invoke{std::move(command), std::move(args), std::move(label), *this,
                                     std::move(resolver)}]() mutable { core->dispatch(std::move(call)); });
    auto answer = co_await rx.recv();
    if (!answer) co_return errors::err(std::string("the call was dropped unanswered"));
    co_return std::move(*answer);
}

// --- Application -------------------------------------------------------------------------------

int Application::run_until_exit(RunHandler handler) {
    if (core_->phase.load() != Phase::Built) errors::fatal("the application runs once");
    core_->run_handler = std::move(handler);
    // The calling thread becomes the main thread. This is set before the loop starts, so window
    // requests from the setup hook run in place.
    core_->main_thread = std::this_thread::get_id();
    core_->phase = Phase::Running;
    core_->backend->run([core = core_] {
        App app = core->handle();
        // The setup hook comes before the Ready event, so the run handler finds everything the
        // hook has registered.
        if (core->setup) {
            auto done = core->setup(app);
            if (!done) errors::fatal("the setup hook failed: " + done.error());
        }
        RunEvent ready(RunEvent::Kind::Ready);
        if (core->run_handler) core->run_handler(app, ready);
    });
    {
        std::lock_guard lock(core_->windows_mutex);
        // An exit by code can leave windows in the table with their listeners. A listener holding
        // a handle of its own window would keep that record alive for good.
        for (auto& [label, window] : core_->windows) window->drop_listeners();
    }
    return core_->exit_code;
}

void Application::run(RunHandler handler) { errors::end_process(run_until_exit(std::move(handler))); }

// --- Builder -----------------------------------------------------------------------------------

Builder& Builder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(std::function<SetupResult(App&)> hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
}

Builder& Builder::call_guard(CallGuard guard) {
    guard_ = std::move(guard);
    return *this;
}

namespace {

// Headless when asked for, when there is no graphical module or no display to try; else the
// choice waits for the first window.
std::unique_ptr<detail::Backend> open_backend(const Context& context, const std::vector<Plugin>& plugins,
                                              const BackendOptions& options) {
    // Keeps a pointer to the context, so build passes the core's own copy, already in its final
    // place.
    detail::BackendSetup setup{&context, {}, options.control_fd};
    for (const auto& plugin : plugins) {
        if (!plugin.init_script.empty()) setup.init_scripts.push_back(plugin.init_script);
    }
    if (options.force_headless || options.graphical_module.empty() || !detail::display_named(&std::getenv)) {
        return detail::make_headless_backend(setup);
    }
    // The module is captured by value, because it is loaded later, when `options` may be gone.
    return detail::make_deferred_backend(
        setup, [module = options.graphical_module] { return detail::load_graphical_backend(module); });
}

}  // namespace

errors::Result<Application, std::string> Builder::build(Context context, BackendOptions options) {
    auto core = std::make_shared<AppCore>();
    core->context = std::move(context);
    // The builder's parts are moved out, so a builder serves for one build.
    core->plugins = std::move(plugins_);
    core->invoke = std::move(invoke_);
    core->guard = std::move(guard_);
    core->setup = std::move(setup_);
    App app = core->handle();
    // Done before the plugins are set up, so their hooks can find these states.
    for (auto& [type, value] : states_) app.put_state(type, std::move(value));
    states_.clear();
    for (auto& plugin : core->plugins) {
        if (!plugin.setup) continue;
        auto done = plugin.setup(app);
        if (!done) return errors::err("plugin `" + plugin.name + "` failed to set up: " + done.error());
    }
    // Opened after the plugins' hooks. They can register state, but must not post jobs, exit or
    // build windows, which all need the backend.
    core->backend = open_backend(core->context, core->plugins, options);
    return Application(std::move(core));
}

// --- Free functions ----------------------------------------------------------------------------

namespace {

// Read once, when the pool is made at the first shell() call; setting it later changes nothing.
std::atomic<bool> shell_starts_small{false};

class ShellRuntime {
public:
    // The work guard keeps run() from returning while no task is queued; without it idle threads
    // would end.
    ShellRuntime() : work_(runtime::asio::make_work_guard(context_)) { grow(shell_starts_small ? 1 : full_size()); }
    ~ShellRuntime() {
        // stop() makes run() return in spite of the work guard, so the joins can finish. Tasks
        // still waiting are not run.
        context_.stop();
        std::lock_guard lock(mutex_);
        for (auto& t : threads_) t.join();
    }

    runtime::asio::io_context& context() { return context_; }

    void complete() {
        // Only the first call grows the pool: with 8 hardware threads, a pool started small goes
        // from 1 thread to 8.
        if (completed_.exchange(true)) return;
        try {
            grow(full_size());
        } catch (const std::system_error&) {
            // The threads there are go on serving every task.
        }
    }

private:
    // hardware_concurrency() may be 0 when the number is unknown; the pool then gets 2 threads.
    static std::size_t full_size() { return std::max(2u, std::thread::hardware_concurrency()); }

    // Makes threads until there are `size`; a thread that cannot be made throws.
    void grow(std::size_t size) {
        std::lock_guard lock(mutex_);
        while (threads_.size() < size) threads_.emplace_back([this] { context_.run(); });
    }

    runtime::asio::io_context context_;
    runtime::asio::executor_work_guard<runtime::asio::io_context::executor_type> work_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::atomic<bool> completed_{false};
};

ShellRuntime& shell() {
    static ShellRuntime runtime;
    return runtime;
}

}  // namespace

runtime::asio::io_context& shell_runtime() { return shell().context(); }

void shell_runtime_starts_small() { shell_starts_small = true; }

void complete_shell_runtime() { shell().complete(); }

// An exception that leaves the task is fatal to the program, so a task has to handle the failures
// it expects.
void spawn_shell_task(runtime::awaitable<void> task) {
    runtime::asio::co_spawn(shell_runtime(), std::move(task), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            errors::fatal(std::string("a shell task failed: ") + e.what());
        } catch (...) {
            errors::fatal("a shell task failed");
        }
    });
}

errors::Result<std::filesystem::path, std::string> local_data_dir() {
    // A relative value is ignored: "data" falls through to HOME, while "/data" is used as it
    // stands. HOME "/home/u" gives "/home/u/.local/share".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share";
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r also returns 0 when there is no entry, with `found` null. The strings lie in
    // `buffer`, so the path is copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return std::filesystem::path(found->pw_dir) / ".local/share";
    }
    return errors::err(std::string("the home folder cannot be determined"));
}

}  // namespace desktop_app
