// Plugin "shell": registered under its name; the pages call none of its commands.
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {

desktop_app::Plugin shell_plugin() { return {"shell", {}, {}}; }

}  // namespace desktop_shell
