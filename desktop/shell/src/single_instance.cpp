// The guard's set-up does nothing yet: every process runs as the first instance.

#include "desktop_shell/single_instance.hpp"

namespace desktop_shell {

platform::app::Plugin single_instance_init() {
    return {"single-instance", [](platform::app::App&) -> platform::app::SetupResult { return {}; }, {}};
}

}  // namespace desktop_shell
