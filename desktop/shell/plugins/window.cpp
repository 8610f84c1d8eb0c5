// The shell's own namespace "window": what a page does with its own window, and the events it
// gets from it.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {
namespace {

using desktop_app::Invoke;
using desktop_app::Window;

// Runs the window commands of a page and sends the page its window's events. window_commands finds
// the window by the caller's label and passes it to run, which answers the call or returns false
// for a name it does not know. watch_window works the other way and turns close requests and
// resizes into events. The two meet at closing: `close` only makes the request that watch_window
// holds back, while `destroy` ends the window.
nlohmann::json size_json(desktop_app::LogicalSize size) { return {{"width", size.width}, {"height", size.height}}; }

// One command on the calling window; false when the namespace has no such command.
bool run(std::string_view command, Invoke& call, Window& window) {
    auto& r = call.resolver;
    if (command == "set_title") {
        auto title = plugins::arg<std::string>(call, command, "title");
        // The comma rejects first and then returns true: the command belongs to this namespace
        // even when it fails.
        if (!title) return r.reject(title.error()), true;
        window.set_title(**title);
    } else if (command == "set_icon") {
        auto path = plugins::arg<std::string>(call, command, "path");
        if (!path) return r.reject(path.error()), true;
        if (auto set = window.set_icon(**path); !set)
            return r.reject("Failed to set the window icon: " + set.error()), true;
    } else if (command == "set_closable") {
        auto closable = plugins::arg<bool>(call, command, "closable");
        if (!closable) return r.reject(closable.error()), true;
        window.set_closable(**closable);
    } else if (command == "is_closable") {
        return r.resolve(window.is_closable()), true;
    } else if (command == "is_resizable") {
        return r.resolve(window.is_resizable()), true;
    } else if (command == "is_maximizable") {
        return r.resolve(window.is_maximizable()), true;
    } else if (command == "is_maximized") {
        return r.resolve(window.is_maximized()), true;
    } else if (command == "inner_size") {
        return r.resolve(size_json(window.inner_size())), true;
    } else if (command == "maximize") {
        window.maximize();
    } else if (command == "unmaximize") {
        window.unmaximize();
    } else if (command == "toggle_maximize") {
        window.toggle_maximize();
    } else if (command == "minimize") {
        window.minimize();
    } else if (command == "start_dragging") {
        window.start_dragging();
    } else if (command == "close") {
        window.close();  // the close request; the page hears of it and decides
    } else if (command == "destroy") {
        window.destroy();
    } else {
        return false;
    }
    // Reached only by commands with nothing to report; the getters and the failed branches have
    // answered and returned, so no call is answered twice.
    r.resolve(nullptr);
    return true;
}

}  // namespace

desktop_app::InvokeHandler window_commands() {
    return [](Invoke& call) {
        auto command = plugins::command_of(call, "window");
        if (!command) return false;
        // Looked up before the command's name is checked, so once the window has gone even an
        // unknown name is rejected here.
        auto window = call.app.get_window(call.window_label);
        if (!window) {
            call.resolver.reject("the window `" + call.window_label + "` has gone");
            return true;
        }
        return run(*command, call, *window);
    };
}

void watch_window(Window window) {
    window.on_close_requested([window](desktop_app::CloseRequest& request) mutable {
        request.prevent();
        window.emit("window:close-requested", nlohmann::json::object(), [window](std::size_t listeners) mutable {
            // With 0 listeners nobody in the page could answer, so the window ends now; `close`
            // would only raise the same request again. With 1 or more it stays open for the page
            // to decide.
            if (listeners == 0) window.destroy();
        });
    });
    window.on_resized(
        [window](desktop_app::LogicalSize size) mutable { window.emit("window:resized", size_json(size)); });
}

}  // namespace desktop_shell
