#pragma once
// The command handler: every road by which a command arrives (the first instance's own command
// line, a forwarded second invocation, a CLI server line) ends here.

#include <optional>
#include <string>

#include "desktop_cli/cli.hpp"
#include "desktop_shell/loaders.hpp"
#include "desktop_app/app.hpp"

namespace desktop_shell {

struct CommandResult {
    std::optional<std::string> output;  // the new window's label, the window list, the server start answer
    bool operator==(const CommandResult&) const = default;
};

// Carries out one command. Waits for the setup step's server state first, so a command that
// arrives before it runs once the state is there.
runtime::awaitable<errors::Result<CommandResult, IoError>> handle_command(desktop_app::App app,
                                                                          desktop_cli::CliCommandPair command);

}  // namespace desktop_shell
