/*
 * Carries out one parsed command and returns its output or an IoError. A command that opens a
 * window first reads the file it names, if any, then leaves a pending open_window in one variable
 * that is awaited after the chain of branches. The other commands work on the window list or the
 * CLI server state.
 */
#include "desktop_shell/commands.hpp"

#include <nlohmann/json.hpp>

#include "desktop_shell/state.hpp"
#include "desktop_shell/window.hpp"
#include "errors/fatal.hpp"
#include "text/json_text.hpp"

namespace desktop_shell {
namespace {

using errors::err;
using errors::Result;
using Command = desktop_cli::CliCommand;
using Mode = desktop_ipc::WindowMode;
using Answer = Result<CommandResult, IoError>;

// The label that build_window reports becomes the command's output. Only the two DFF modes pass
// dff_size; the others leave it empty.
runtime::awaitable<Answer> open_window(desktop_app::App app, Mode mode, bool allow_unreleased,
                                       std::optional<desktop_app::LogicalSize> dff_size = std::nullopt) {
    auto building = build_window(std::move(app), std::move(mode), allow_unreleased, dff_size);
    auto label = co_await std::move(building);
    if (!label) co_return err(label.error());
    co_return CommandResult{std::move(*label)};
}

// The DFF file's tree as the mode's text, with the size its root asks for.
runtime::awaitable<Result<DffForm, IoError>> load_dff(std::filesystem::path path) {
    auto loading = load_dff_tree(std::move(path));
    auto tree = co_await std::move(loading);
    if (!tree) co_return err(tree.error());
    co_return dff_form(*tree);
}

// Starts from an explicit array, so that with no window open the answer is an empty array rather
// than null.
CommandResult list_windows(const desktop_app::App& app) {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& window : app.windows()) labels.push_back(window.label());
    return {text::json_text(labels)};
}

Answer start_server(const desktop_app::App& app, const VaduServerState& server) {
    std::optional<std::string> cli_address;
    {
        // The guard lives only in this block: the address is copied out and the answer is built
        // after the lock is released. A live address is what counts as a successful start.
        auto cli = lock_unpoisoned(app.state<CliServerState>());
        cli->start(app);
        cli_address = cli->live_address();
    }
    if (!cli_address) return err(IoError::other("Failed to start CLI server"));
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["auth_token"] = server.auth_token;
    answer["cli_server"] = *cli_address;
    answer["vadu_server"] = server.server_address;
    return CommandResult{text::json_text(answer)};
}

}  // namespace

// Every call below is made before its co_await: g++ 12 destroys by-value argument temporaries
// that live across the suspension twice.
runtime::awaitable<Answer> handle_command(desktop_app::App app, desktop_cli::CliCommandPair pair) {
    // Awaited before the command is looked at, so commands that make no use of the server state
    // pass through here too.
    const VaduServerState& server = *co_await server_state(app);
    const bool flag = pair.allow_unreleased;
    // Refers into pair, which lives in this coroutine's frame. Branches move fields out of it, but
    // the variant keeps its alternative, so later checks still hold.
    auto& value = pair.command.value;

    // At most one branch fills this. The awaitable is lazy: the window is built at the co_await
    // after the chain, not at the emplace.
    std::optional<runtime::awaitable<Answer>> opening;
    if (std::holds_alternative<Command::Dev>(value)) {
        opening.emplace(open_window(app, Mode::Dev{}, flag));
    } else if (auto* c = std::get_if<Command::Dff>(&value)) {
        auto loading = load_dff(std::move(c->file));
        auto dff = co_await std::move(loading);
        if (!dff) co_return err(dff.error());
        opening.emplace(open_window(app, Mode::Dff{std::move(dff->json), std::move(c->unit_con)}, flag, dff->size));
    } else if (auto* c = std::get_if<Command::ConfigurableDff>(&value)) {
        auto loading = load_dff(std::move(c->path));
        auto dff = co_await std::move(loading);
        if (!dff) co_return err(dff.error());
        opening.emplace(open_window(app, Mode::ConfigurableDff{std::move(dff->json)}, flag, dff->size));
    } else if (auto* c = std::get_if<Command::Cfg>(&value)) {
        auto reading = read_text_file(std::move(c->file));
        auto text = co_await std::move(reading);
        if (!text) co_return err(text.error());
        opening.emplace(open_window(app, Mode::Cfg{std::move(*text), std::move(c->unit_con)}, flag));
    } else if (auto* c = std::get_if<Command::ConfigurableCfg>(&value)) {
        auto reading = read_text_file(std::move(c->path));
        auto text = co_await std::move(reading);
        if (!text) co_return err(text.error());
        opening.emplace(open_window(app, Mode::ConfigurableCfg{std::move(*text)}, flag));
    } else if (auto* c = std::get_if<Command::VelmoraConfigurator>(&value)) {
        // Stays empty when there is no scp_file, whereas an empty file gives an empty string, so
        // the mode can tell them apart.
        std::optional<std::string> scp;
        if (c->scp_file) {
            auto reading = read_text_file(std::move(*c->scp_file));
            auto text = co_await std::move(reading);
            if (!text) co_return err(text.error());
            scp = std::move(*text);
        }
        opening.emplace(
            open_window(app, Mode::VelmoraConfigurator{std::move(scp), std::move(c->vadu_con), c->extract}, flag));
    } else if (std::holds_alternative<Command::ModbusHelper>(value)) {
        opening.emplace(open_window(app, Mode::ModbusHelper{}, flag));
    } else if (auto* c = std::get_if<Command::Log>(&value)) {
        opening.emplace(open_window(app, Mode::Log{std::move(c->unit_con)}, flag));
    }
    if (opening) co_return co_await std::move(*opening);

    if (std::holds_alternative<Command::ListWindows>(value)) co_return list_windows(app);
    // An unknown label is no error: it gets the same empty answer as a window that was found.
    if (auto* c = std::get_if<Command::CloseWindow>(&value)) {
        // A close request (the page decides), not a destroy; its outcome is not awaited.
        if (auto window = app.get_window(c->label)) window->close();
        co_return CommandResult{};
    }
    if (std::holds_alternative<Command::StartServer>(value)) co_return start_server(app, server);
    if (std::holds_alternative<Command::StopServer>(value)) {
        // No co_await follows while this guard is held, so the coroutine does not suspend with the
        // lock taken.
        auto cli = lock_unpoisoned(app.state<CliServerState>());
        cli->stop();
        co_return CommandResult{};
    }
    // Reached when no branch above takes the alternative, so a new command needs its own branch
    // before this line.
    errors::fatal("a command the handler does not know");
}

}  // namespace desktop_shell
