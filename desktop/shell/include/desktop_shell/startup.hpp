#pragma once
// The program's start-up, from the entry to the event loop:
//
//   run_application          hands a second invocation's command line to the running instance
//                            before anything else (forward_to_running_instance), else builds
//                            the main runtime, then the run body on the main thread:
//     1. the fatal-error hook (panic_hook in front of the default one)
//     2. the IPC router on the main runtime
//     3. the plugins, in order: fs, log, os, dialog, shell, opener, http, single-instance,
//        prevent-default
//     4. managed state: the window table, then the CLI server's record
//     5. the setup hook (setup_app), 6. the IPC call handler
//     7. the application context, built on a thread with an 8 MiB stack; the thread starts
//        after step 1, so that steps 2 to 6 run while it builds, and is waited for here
//     8. the build: plugins set up in order (log files first, then the single-instance guard),
//        then the display (or the headless backend)
//     9. the Ctrl+C handler, registered before the loop and waiting on the shell runtime,
//     10. the event loop, which never returns.
//   setup_app                on the loop's first ready event: the server, the process's own
//                            command line, the server state's registration, then the first
//                            command's task.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop_app/app.hpp"
#include "desktop_context/app_context.hpp"
#include "runtime/thread.hpp"

namespace desktop_shell {

struct StartupOptions {
    // The plugin list (empty: default_plugins).
    std::function<std::vector<desktop_app::Plugin>()> plugins;
    // The context builder (empty: desktop_context::generated_app_context).
    std::function<desktop_context::AppContext(std::unique_ptr<const desktop_context::AssetLookup>)> build_context;
    // The graphical backend's module (desktop_app::BackendOptions::graphical_module); empty:
    // every window is headless.
    std::filesystem::path graphical_module;
    // Told each start-up step as it completes, for tests.
    std::function<void(std::string_view step)> on_step;
};

[[noreturn]] void run_application(int argc, char** argv, StartupOptions options = {});

std::vector<desktop_app::Plugin> default_plugins();

// The web interface's files as the executable carries them.
std::unique_ptr<const desktop_context::AssetLookup> embedded_assets();

using ContextBuilder = std::function<desktop_context::AppContext(std::unique_ptr<const desktop_context::AssetLookup>)>;

// The application context while `build` runs on a thread named "gen-app-context" with an 8 MiB
// stack (start_context_build). wait() waits for it and answers the context; a thread that could
// not be made is fatal there, and a builder that failed (reported through the fatal-error hook)
// adds one line on stderr and ends the process with 101.
class ContextBuild {
public:
    desktop_context::AppContext wait();

private:
    friend ContextBuild start_context_build(std::unique_ptr<const desktop_context::AssetLookup>, ContextBuilder);
    ContextBuild(std::shared_ptr<std::optional<desktop_context::AppContext>> result, runtime::StartedThread thread)
        : result_(std::move(result)), thread_(std::move(thread)) {}
    std::shared_ptr<std::optional<desktop_context::AppContext>> result_;
    runtime::StartedThread thread_;
};

ContextBuild start_context_build(std::unique_ptr<const desktop_context::AssetLookup> assets, ContextBuilder build);

// start_context_build and its wait at once.
desktop_context::AppContext create_context_on_thread(std::unique_ptr<const desktop_context::AssetLookup> assets,
                                                     const ContextBuilder& build);

// The setup step: starts the server, parses the process's own command line (a parse or
// conversion error ends the process with 2, help and version with 0), reads the working
// directory (fatal when it cannot), registers the server state and starts the first command on
// the shell runtime.
void setup_app(desktop_app::App& app, int argc, char** argv, const std::function<void(std::string_view)>& on_step = {});

}  // namespace desktop_shell
