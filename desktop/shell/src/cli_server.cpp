// The CLI server's record. The server itself (listener, accept loop, connections) is not part of
// this build yet: start() logs that and leaves the record as it was, so "server start" fails.

#include "desktop_shell/state.hpp"
#include "platform/log.hpp"

namespace desktop_shell {
namespace {
constexpr std::string_view kTarget = "vadu_studio_lib::cli_server";
}

void CliServer::start(const platform::app::App&) {
    if (running()) return;
    platform::log(platform::Level::Error, kTarget, "CLI server not available");
}

void CliServer::stop() {
    if (!server) return;
    if (server->task && server->task->abort) server->task->abort();
    server.reset();
}

bool CliServer::running() const { return server && server->task && !server->task->finished; }

std::optional<std::string> CliServer::live_address() const {
    if (!running()) return std::nullopt;
    return server->address;
}

}  // namespace desktop_shell
