#pragma once
// The router of the pages' calls to the shell's procedures (get_startup_config, get_dff_json,
// open_log_dir). The start-up builds it before the application builder and installs its
// handler for the calls that no plugin takes.

#include <memory>

#include "desktop_ipc/router.hpp"
#include "desktop_app/app.hpp"

namespace desktop_shell {

// The router's call handler; the router's dispatcher runs on `main_runtime` and lives as long as
// the handler. Calls whose id lacks the prefix "vadurpc:" are left to the application layer.
desktop_app::InvokeHandler build_ipc_router(runtime::asio::any_io_executor main_runtime);

// What the procedures of a call from a window of `app` use: the shell runtime, the window table,
// the DFF loader, the log folder and the application's opener.
std::shared_ptr<desktop_ipc::ApiShell> api_shell(desktop_app::App app);

}  // namespace desktop_shell
