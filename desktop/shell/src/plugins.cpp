// The plugin list in its order; the plugins themselves are in desktop/shell/plugins/.

#include "desktop_shell/log_files.hpp"
#include "desktop_shell/plugins.hpp"
#include "desktop_shell/single_instance.hpp"
#include "desktop_shell/startup.hpp"

namespace desktop_shell {

std::vector<desktop_app::Plugin> default_plugins() {
    std::vector<desktop_app::Plugin> plugins;
    plugins.push_back(fs_plugin());
    plugins.push_back(build_log_plugin());
    plugins.push_back(os_plugin());
    plugins.push_back(dialog_plugin());
    plugins.push_back(shell_plugin());
    plugins.push_back(opener_plugin());
    plugins.push_back(http_plugin());
    plugins.push_back(single_instance_init());
    plugins.push_back(prevent_default_plugin());
    return plugins;
}

}  // namespace desktop_shell
