#pragma once
// When the process ends, and what it logs then. Every exit goes through the event loop's exit
// request: the last window closing asks without a code, the first command, a forwarded
// command, a CLI command and the end of the CLI server ask with 0, a failed first command with
// 1, Ctrl+C with 0. A request without a code is prevented while a window is open or a CLI
// server runs.

#include <cstdio>
#include <string_view>

#include "desktop_cli/cli.hpp"
#include "desktop_app/app.hpp"

namespace desktop_shell {

// True when no window is open and no live CLI server is recorded. Takes the CLI server's lock,
// then the window list's (inside the snapshot).
bool may_exit(const desktop_app::App& app);

// The run-event handler: prevents a code-less exit request unless may_exit, else logs
// "VADU Studio shutting down. Exit code: None" / "... Some(<code>)" under "vadu_studio_lib".
void on_run_event(desktop_app::App& app, desktop_app::RunEvent& event);

// The first instance's own command: its output (plus a line feed) on stdout and exit 0 when
// may_exit allows; on failure the error's text on stderr and exit 1.
runtime::awaitable<void> run_first_instance_command(desktop_app::App app, desktop_cli::CliCommandPair command);

// Resumes once the first instance's own command has come back and the application goes on
// after it. A command forwarded before then is carried out after the first one: it gets the
// later window label, and its answer cannot end the application before the first command has
// opened its window or CLI server. When the first command ends the application, it never resumes.
runtime::awaitable<void> first_command_returned(const desktop_app::App& app);

// The Ctrl+C waiter (SIGINT): registers at once on the calling thread, then waits on the shell
// runtime and exits with 0 when it comes. A failed registration is logged at error level under
// "vadu_studio_lib" and nothing waits.
void register_ctrl_c_handler(desktop_app::App app);

// Writes `text` and one line feed to `stream` and flushes it at once (stdout is often a pipe);
// a failure to write is ignored.
void print_answer(std::FILE* stream, std::string_view text);

}  // namespace desktop_shell
