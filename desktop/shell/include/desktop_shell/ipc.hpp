#pragma once
// The router of the pages' calls to the shell's procedures (get_startup_config, get_dff_json,
// open_log_dir). The start-up builds it before the application builder and installs its
// handler for the calls that no plugin takes.

#include "platform/app.hpp"

namespace desktop_shell {

// The handler of the router, whose queue runs on `main_runtime`. Until the procedures exist it
// takes no call, so every call is answered "Command <id> not found".
platform::app::InvokeHandler build_ipc_router(platform::asio::any_io_executor main_runtime);

}  // namespace desktop_shell
