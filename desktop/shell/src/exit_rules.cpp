#include "desktop_shell/exit_rules.hpp"

#include <csignal>
#include <memory>

#include <fmt/format.h>

#include "desktop_shell/commands.hpp"
#include "desktop_shell/state.hpp"
#include "logging/log.hpp"

namespace desktop_shell {
namespace {
constexpr std::string_view kExitLog = "vadu_studio_lib";

// Registered once the first instance's own command has come back and the application goes on.
struct FirstCommandReturned {};
}  // namespace

runtime::awaitable<void> first_command_returned(const desktop_app::App& app) {
    co_await app.wait_state<FirstCommandReturned>();
}

bool may_exit(const desktop_app::App& app) {
    auto cli = lock_unpoisoned(app.state<CliServerState>());
    if (!app.windows().empty()) return false;
    return !cli->running();
}

void on_run_event(desktop_app::App& app, desktop_app::RunEvent& event) {
    if (event.kind() != desktop_app::RunEvent::Kind::ExitRequested) return;
    if (!event.code() && !may_exit(app)) {
        event.prevent_exit();
        return;
    }
    const std::string code = event.code() ? fmt::format("Some({})", *event.code()) : "None";
    logging::log(logging::Level::Info, kExitLog, "VADU Studio shutting down. Exit code: " + code);
}

runtime::awaitable<void> run_first_instance_command(desktop_app::App app, desktop_cli::CliCommandPair command) {
    auto handling = handle_command(app, std::move(command));
    auto result = co_await std::move(handling);
    // Commands forwarded meanwhile still wait; when the application ends here, their
    // connections close unanswered and their senders carry them out themselves.
    if (!result) {
        print_answer(stderr, result.error().message);
        app.exit(1);
        co_return;
    }
    if (result->output) print_answer(stdout, *result->output);
    if (may_exit(app)) {
        app.exit(0);
        co_return;
    }
    // The application goes on: windows, their calls and further commands may now come at once.
    app.manage(std::make_shared<FirstCommandReturned>());
    desktop_app::complete_shell_runtime();
}

void register_ctrl_c_handler(desktop_app::App app) {
    // Registered here, before the event loop runs, so that a Ctrl+C from the moment the first
    // window can show ends the program with 0 rather than with the signal's default.
    auto signals = std::make_shared<runtime::asio::signal_set>(desktop_app::shell_runtime());
    runtime::error_code ec;
    signals->add(SIGINT, ec);
    if (ec) {
        logging::log(logging::Level::Error, kExitLog, "Failed to register Ctrl+C handler on Windows: " + ec.message());
        return;
    }
    // The waiting handler keeps the set alive.
    signals->async_wait([signals, app](const runtime::error_code& wait_ec, int) mutable {
        if (!wait_ec) app.exit(0);
    });
}

void print_answer(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace desktop_shell
