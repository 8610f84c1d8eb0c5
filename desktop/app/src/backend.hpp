#pragma once
// What the application layer asks of a windowing backend. One backend per file; the core
// (app.cpp) owns the loop's rules, the window table, state and plugins, and calls the backend
// only on the main thread, except post(), open_with_default_handler() and open_url().

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_app/app.hpp"

namespace desktop_app::detail {

// What a native window reports to the core; called on the main thread.
struct WindowEvents {
    std::function<void(PageLoadEvent)> page_load;
    std::function<void()> close_requested;  // by the user (the window's close button)
    std::function<void()> destroyed;        // the native window is gone
    std::function<void(LogicalSize)> resized;
    // A page call; `local_origin` when the page is the application's own.
    std::function<void(std::string command, nlohmann::json args, InvokeResolver resolver, bool local_origin)> invoke;
};

class BackendWindow {
public:
    virtual ~BackendWindow() = default;
    virtual void show() = 0;
    virtual void set_focus() = 0;
    // Destroys the native window; reports `destroyed` (at once or later).
    virtual void destroy() = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual errors::Result<void, std::string> set_icon(const std::filesystem::path& path) = 0;
    virtual void set_closable(bool closable) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void minimize() = 0;
    virtual void start_dragging() = 0;
    virtual bool is_maximized() const = 0;
    virtual LogicalSize inner_size() const = 0;
    // `delivered` is called once, on the main thread, with the number of page listeners.
    virtual void emit(const std::string& event, const nlohmann::json& payload,
                      std::function<void(std::size_t)> delivered) = 0;
    virtual void message_dialog(const MessageDialog& dialog, MessageAnswer answer) = 0;
    virtual void file_dialog(const FileDialog& dialog, FileAnswer answer) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view name() const noexcept = 0;
    // Queues a job for the main thread; any thread. Jobs run in the order they were posted.
    virtual void post(std::function<void()> job) = 0;
    // Runs the loop: `ready` first, then the posted jobs and native events until quit().
    virtual void run(std::function<void()> ready) = 0;
    virtual void quit() = 0;
    virtual errors::Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                                      WindowEvents events) = 0;
    // Opens an existing path, or a URL, with the desktop's default handler; any thread.
    virtual errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) = 0;
    virtual errors::Result<void, std::string> open_url(const std::string& url) = 0;
};

struct BackendSetup {
    const Context* context = nullptr;
    std::vector<std::string> init_scripts;  // the plugins' page scripts, in plugin order
    int control_fd = -1;
};

std::unique_ptr<Backend> make_headless_backend(const BackendSetup& setup);

// Makes the graphical backend; null when it cannot open its display.
using GraphicalBackendFactory = std::unique_ptr<Backend> (*)(const BackendSetup& setup);

// The graphical backend's module (desktop_app_webkit) names its factory under this symbol.
inline constexpr const char* kGraphicalBackendEntry = "desktop_app_graphical_backend";
extern "C" {
using GraphicalBackendEntry = GraphicalBackendFactory (*)();
}

// Loads the module at `path` (once per process) and gives its factory; the loader's message
// when the module cannot be loaded or has no factory.
errors::Result<GraphicalBackendFactory, std::string> load_graphical_backend(const std::filesystem::path& path);

// Whether the environment names a display that the toolkit could open (an X display, a Wayland
// display or socket, or a backend of the user's choice); only then is the graphical backend
// worth loading.
bool display_named(const std::function<const char*(const char*)>& getenv);

// Makes the backend when the first window is built: until then the main thread runs a plain job
// queue; the first create_window makes the graphical backend with `factory` (the headless one
// when no display can be opened), hands it the jobs queued so far in their order and from then
// on passes everything on to it.
using GraphicalBackendLoader = std::function<errors::Result<GraphicalBackendFactory, std::string>()>;
std::unique_ptr<Backend> make_deferred_backend(const BackendSetup& setup, GraphicalBackendLoader load);

}  // namespace desktop_app::detail
