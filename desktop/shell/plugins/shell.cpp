// Plugin "shell": registered under its name; the pages call none of its commands.
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {

platform::app::Plugin shell_plugin() { return {"shell", {}, {}}; }

}  // namespace desktop_shell
