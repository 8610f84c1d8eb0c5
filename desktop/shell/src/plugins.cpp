// The plugin list in its order. The plugins that serve only the pages (files, dialogs, window
// operations, opener, HTTP fetch, shortcuts) register their names and have no work yet.

#include "desktop_shell/log_files.hpp"
#include "desktop_shell/single_instance.hpp"
#include "desktop_shell/startup.hpp"

namespace desktop_shell {
namespace {
platform::app::Plugin named(std::string name) { return {std::move(name), {}, {}}; }
}  // namespace

std::vector<platform::app::Plugin> default_plugins() {
    std::vector<platform::app::Plugin> plugins;
    plugins.push_back(named("fs"));
    plugins.push_back(build_log_plugin());
    plugins.push_back(named("os"));
    plugins.push_back(named("dialog"));
    plugins.push_back(named("shell"));
    plugins.push_back(named("opener"));
    plugins.push_back(named("http"));
    plugins.push_back(single_instance_init());
    plugins.push_back(named("prevent-default"));
    return plugins;
}

}  // namespace desktop_shell
