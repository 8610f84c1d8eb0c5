#include "desktop_shell/ipc.hpp"

namespace desktop_shell {

platform::app::InvokeHandler build_ipc_router(platform::asio::any_io_executor) {
    return [](platform::app::Invoke&) { return false; };
}

}  // namespace desktop_shell
