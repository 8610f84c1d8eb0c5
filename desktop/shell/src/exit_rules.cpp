#include "desktop_shell/exit_rules.hpp"

#include <csignal>

#include <fmt/format.h>

#include "desktop_shell/commands.hpp"
#include "desktop_shell/state.hpp"
#include "platform/log.hpp"

namespace desktop_shell {
namespace {
constexpr std::string_view kTarget = "vadu_studio_lib";
}

bool may_exit(const platform::app::App& app) {
    auto cli = lock_unpoisoned(app.state<CliServerState>());
    if (!app.windows().empty()) return false;
    return !cli->running();
}

void on_run_event(platform::app::App& app, platform::app::RunEvent& event) {
    if (event.kind() != platform::app::RunEvent::Kind::ExitRequested) return;
    if (!event.code() && !may_exit(app)) {
        event.prevent_exit();
        return;
    }
    const std::string code = event.code() ? fmt::format("Some({})", *event.code()) : "None";
    platform::log(platform::Level::Info, kTarget, "VADU Studio shutting down. Exit code: " + code);
}

platform::awaitable<void> run_first_instance_command(platform::app::App app, desktop_cli::CliCommandPair command) {
    auto handling = handle_command(app, std::move(command));
    auto result = co_await std::move(handling);
    if (!result) {
        print_answer(stderr, result.error().message);
        app.exit(1);
        co_return;
    }
    if (result->output) print_answer(stdout, *result->output);
    if (may_exit(app)) app.exit(0);
}

platform::awaitable<void> register_ctrl_c_handler(platform::app::App app) {
    platform::asio::signal_set signals(co_await platform::asio::this_coro::executor);
    platform::error_code ec;
    signals.add(SIGINT, ec);
    if (ec) {
        platform::log(platform::Level::Error, kTarget, "Failed to register Ctrl+C handler on Windows: " + ec.message());
        co_return;
    }
    auto [wait_ec, signal] = co_await signals.async_wait(platform::asio::as_tuple(platform::asio::use_awaitable));
    if (!wait_ec) app.exit(0);
}

void print_answer(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace desktop_shell
