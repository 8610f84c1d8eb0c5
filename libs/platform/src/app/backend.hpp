#pragma once
// What the application layer asks of a windowing backend. One backend per file; the core
// (app.cpp) owns the loop's rules, the window table, state and plugins, and calls the backend
// only on the main thread, except post() and open_with_default_handler().

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace platform::app::detail {

// What a native window reports to the core; called on the main thread.
struct WindowEvents {
    std::function<void(PageLoadEvent)> page_load;
    std::function<void()> close_requested;  // by the user (the window's close button)
    std::function<void()> destroyed;        // the native window is gone
    std::function<void(std::string command, nlohmann::json args, InvokeResolver resolver)> invoke;
};

class BackendWindow {
public:
    virtual ~BackendWindow() = default;
    virtual void show() = 0;
    virtual void set_focus() = 0;
    // Destroys the native window; reports `destroyed` (at once or later).
    virtual void destroy() = 0;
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
    virtual Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                             WindowEvents events) = 0;
    // Opens an existing path with the desktop's default handler; any thread.
    virtual Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) = 0;
};

// Starts the desktop's default handler of an existing path through GIO (the handler's argument
// vector comes from its desktop entry; no shell is involved). The graphical backends open paths
// with it.
Result<void, std::string> launch_default_handler(const std::filesystem::path& path);

std::unique_ptr<Backend> make_headless_backend(const Context& context, int control_fd);

}  // namespace platform::app::detail
