// Plugin "os": what the pages ask of the operating system.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {

desktop_app::Plugin os_plugin() {
    return {"os", {}, [](desktop_app::Invoke& call) {
                auto command = plugins::command_of(call, "os");
                if (!command || *command != "os_type") return false;
                call.resolver.resolve("linux");
                return true;
            }};
}

}  // namespace desktop_shell
