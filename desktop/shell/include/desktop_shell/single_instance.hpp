#pragma once
// The single-instance guard: the plugin "single-instance", set up eighth (after "log", so its
// log lines reach the files). Its set-up either takes the local socket "vadu_studio.sock" and
// serves forwarded command lines, or hands this process's command line to the running instance,
// prints the answer and ends the process with 0 or 1, before any window or server exists.
//
// The socket is a file in a folder of this user alone (io/local_socket.hpp): the folder
// "vadu-studio" under $XDG_RUNTIME_DIR, or "vadu-studio-<uid>" in the temporary folder, so one
// instance runs per user and no other user can take the name. A folder of another user, a
// symbolic link or one open to others fails the set-up with a text that says so; a socket file
// left by an instance that was killed is replaced. The processes that start at the same time
// take turns at a lock file beside the socket while they decide which of them listens.
//
// One line each way, compact JSON followed by a line feed:
//   request  {"args":["vadu-studio","window","list"],"cwd":"/home/user"}
//   answer   {"type":"ok","output":"[\"1\"]"}, {"type":"ok","output":null} or
//            {"type":"err","message":"<error text>"}
//
// Only the user who runs the instance reaches it: a connection of another user is closed
// unanswered (with a warning), and a command line is forwarded only to a listener of our own
// user. A request line longer than 1 MiB closes the connection unanswered (with a warning).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop_app/app.hpp"
#include "desktop_lines/instance_line.hpp"
#include "errors/result.hpp"

namespace desktop_shell {

inline constexpr std::string_view kSocketFolder = "vadu-studio";
inline constexpr std::string_view kSocketName = "vadu_studio.sock";
inline constexpr std::string_view kLockName = "vadu_studio.lock";
inline constexpr std::size_t kMaxRequestLine = std::size_t{1} << 20;

// The request and answer lines (desktop_lines/instance_line.hpp).
using desktop_lines::deserialize_request;
using desktop_lines::deserialize_response;
using desktop_lines::Request;
using desktop_lines::Response;
using desktop_lines::serialize_request;
using desktop_lines::serialize_response;

desktop_app::Plugin single_instance_init();

// The forwarding side on its own, before the rest of the start-up (no thread, runtime, context or
// log file yet): when a listener of this user takes the request and answers, prints the answer
// and ends the process as the guard would. Otherwise it returns and the guard's set-up decides as
// usual; when the request went out but no answer came back, the set-up sends it no second time
// and takes the name over.
void forward_to_running_instance();

}  // namespace desktop_shell
