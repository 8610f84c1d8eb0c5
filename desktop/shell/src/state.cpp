/*
 * Starts the VADU server on a loopback port, keeps its token, address and handle in one shared
 * state object, and lets coroutines wait for that state through the app.
 */
#include "desktop_shell/state.hpp"

#include <future>

#include "runtime/runtime.hpp"
#include "vadu_server/http/server.hpp"

namespace desktop_shell {

std::shared_ptr<VaduServerState> VaduServerState::create() {
    auto token = vadu_server::http::random_auth_token();
    // Port 0 leaves the choice of a free port to the system, so the address stored below is read
    // back from the started server.
    auto started = vadu_server::http::server_start("127.0.0.1", 0, token);
    if (!started) errors::fatal("Failed to start the VADU Server");
    auto state = std::make_shared<VaduServerState>();
    state->auth_token = token->to_base64();
    state->server_address = started->address.address().to_string() + ":" + std::to_string(started->address.port());
    state->server = std::shared_ptr<vadu_server::http::Server>(std::move(started->server));
    // Runs until the process ends; nothing waits for it.
    std::packaged_task<void()> run([server = state->server] { vadu_server::http::server_run(*server); });
    // The future must be taken before the next line moves the task away.
    state->server_task = run.get_future().share();
    runtime::blocking_pool().post(std::move(run));
    return state;
}

runtime::awaitable<const VaduServerState*> server_state(const desktop_app::App& app) {
    co_return co_await app.wait_state<VaduServerState>();
}

}  // namespace desktop_shell
