// vadu-studio: the desktop program. Its windows come from the WebKit backend's module, which
// lies in the lib folder beside the program's own (desktop/CMakeLists.txt); the program loads it
// only when it builds its first window.
#include <filesystem>
#include <system_error>

#include "desktop_shell/startup.hpp"

int main(int argc, char** argv) {
    desktop_shell::StartupOptions options;
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without its own path the program cannot find the module: its first window then fails.
    options.graphical_module = ec ? std::filesystem::path(VADU_STUDIO_WEBKIT_MODULE)
                                  : (program.parent_path() / VADU_STUDIO_WEBKIT_MODULE).lexically_normal();
    desktop_shell::run_application(argc, argv, std::move(options));
}
