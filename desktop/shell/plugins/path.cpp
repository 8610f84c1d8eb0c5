// The shell's own namespace "path": files below the resource folder (the executable's folder,
// "$RESOURCE" of the fs scope).
#include "common.hpp"
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {

desktop_app::InvokeHandler path_commands(std::filesystem::path resource_dir) {
    return [resource_dir = std::move(resource_dir)](desktop_app::Invoke& call) {
        auto command = plugins::command_of(call, "path");
        if (!command || *command != "resolve_directory") return false;
        auto directory = plugins::arg<std::string>(call, "resolve_directory", "directory");
        auto path = plugins::arg<std::string>(call, "resolve_directory", "path");
        if (!directory) return call.resolver.reject(directory.error()), true;
        if (!path) return call.resolver.reject(path.error()), true;
        if (**directory != "resource") {
            call.resolver.reject("unknown base directory `" + **directory + "`");
            return true;
        }
        // A relative path that stays below the folder.
        const std::filesystem::path relative = std::filesystem::path(**path).lexically_normal();
        if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
            call.resolver.reject("the path `" + **path + "` leaves the resource directory");
            return true;
        }
        call.resolver.resolve((resource_dir / relative).lexically_normal().string());
        return true;
    };
}

}  // namespace desktop_shell
