#pragma once
// The CLI server: command lines from scripts over TCP on 127.0.0.1, started by "server start"
// and stopped by "server stop" (CliServer in state.hpp holds the running one).
//
// A client sends the 17-byte greeting first, then one command line per line (UTF-8, ended by a
// line feed; a carriage return before it is dropped). Each line is split into words, parsed as
// the arguments of "vadu-studio", resolved against this process's working directory and run by
// the command handler; the answer is one line: the output, the error's text or the parser's
// text, with every line feed inside it sent as U+240A. A command without output, a blank line
// and a line that cannot be split get no answer.
//
// The server ends by itself when no client connected within 5 s of its start or when its last
// client went; the application then exits unless a window is open.
//
// Connections of another local user are closed before anything is read (with a warning) and do
// not count as clients; lines longer than 1 MiB are closed (with a warning);
// failed accepts are tried again after a short pause. The "server start" answer, which carries
// the API token, goes to the client alone: the trace record of a result leaves the token out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_lines/cli_line.hpp"

namespace desktop_shell {

inline constexpr std::string_view kDefaultCliGreeting = "VADU-STUDIO-CLI1\n";
inline constexpr std::size_t kCliGreetingSize = 17;
inline constexpr std::size_t kMaxCliLine = std::size_t{1} << 20;

// The greeting that clients must send: $VADU_STUDIO_CLI_GREETING when it is exactly 17 bytes,
// else the default (with a warning when the variable is set to something else).
std::string cli_greeting();

// A client's line split into words, and the answer line (desktop_lines/cli_line.hpp).
using desktop_lines::cli_answer_line;
using desktop_lines::split_arguments;

}  // namespace desktop_shell
