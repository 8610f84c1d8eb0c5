// vadu-studio-probe: the real start-up with a change of the test's choosing, named by
// VADU_PROBE_MODE; the rest of the command line is vadu-studio's.
//   order             plugins that note their set-up (the real log plugin among them), and the
//                     start-up steps, one line each into the file VADU_PROBE_RECORD
//   context-fails     the context builder fails
//   fatal-worker      a shell-runtime task fails fatally once the first command has started
//   terminate-worker  a thread ends by an exception nobody catches, at the same moment
//   slow-build        the build goes on for VADU_PROBE_DELAY_MS after the single-instance guard
//                     has set up, having noted "guard set up" into VADU_PROBE_RECORD

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop_shell/log_files.hpp"
#include "desktop_shell/single_instance.hpp"
#include "desktop_shell/startup.hpp"
#include "errors/fatal.hpp"

namespace {

void note(std::string_view line) {
    const char* path = std::getenv("VADU_PROBE_RECORD");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text(line);
    text += '\n';
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

desktop_app::Plugin noting(desktop_app::Plugin plugin) {
    auto setup = std::move(plugin.setup);
    plugin.setup = [name = plugin.name, setup](desktop_app::App& app) -> desktop_app::SetupResult {
        auto done = setup ? setup(app) : desktop_app::SetupResult{};
        std::string line = "plugin " + name;
        if (name == "single-instance") {
            auto dir = desktop_shell::log_dir(app.context().identifier);
            line += dir && std::filesystem::exists(*dir / "full.log") ? " (log files open)" : " (no log files)";
        }
        note(line);
        return done;
    };
    return plugin;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = std::getenv("VADU_PROBE_MODE") ? std::getenv("VADU_PROBE_MODE") : "";
    desktop_shell::StartupOptions options;
    if (mode == "order") {
        options.plugins = [] {
            std::vector<desktop_app::Plugin> plugins;
            for (auto& plugin : desktop_shell::default_plugins()) plugins.push_back(noting(std::move(plugin)));
            return plugins;
        };
        options.on_step = [](std::string_view step) { note(step); };
    } else if (mode == "slow-build") {
        options.plugins = [] {
            std::vector<desktop_app::Plugin> plugins;
            for (auto& plugin : desktop_shell::default_plugins()) {
                const bool guard = plugin.name == "single-instance";
                plugins.push_back(std::move(plugin));
                if (!guard) continue;
                plugins.push_back({"slow",
                                   [](desktop_app::App&) -> desktop_app::SetupResult {
                                       const char* delay = std::getenv("VADU_PROBE_DELAY_MS");
                                       note("guard set up");
                                       std::this_thread::sleep_for(
                                           std::chrono::milliseconds(delay ? std::atoi(delay) : 1500));
                                       return {};
                                   },
                                   {}});
            }
            return plugins;
        };
    } else if (mode == "context-fails") {
        options.build_context = [](std::unique_ptr<const desktop_context::AssetLookup>) -> desktop_context::AppContext {
            throw std::logic_error("application context constant does not parse: version");
        };
    } else if (mode == "fatal-worker" || mode == "terminate-worker") {
        options.on_step = [mode](std::string_view step) {
            if (step != "first command started") return;
            if (mode == "fatal-worker") {
                runtime::asio::post(desktop_app::shell_runtime(), [] { errors::fatal("probe failure on a worker"); });
            } else {
                std::thread([] { throw std::runtime_error("probe exception on a worker"); }).detach();
            }
        };
    }
    desktop_shell::run_application(argc, argv, std::move(options));
}
