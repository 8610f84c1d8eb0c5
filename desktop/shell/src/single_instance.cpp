// The single-instance guard: the set-up that decides which process is the first instance, the
// forwarding of a later invocation, the listener of the first and the answer to one request.

#include "desktop_shell/single_instance.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop_cli/cli.hpp"
#include "desktop_shell/commands.hpp"
#include "desktop_shell/exit_rules.hpp"
#include "desktop_shell/state.hpp"
#include "line_reader.hpp"
#include "io/accept.hpp"
#include "text/json_text.hpp"
#include "io/local_socket.hpp"
#include "logging/log.hpp"
#include "errors/process_end.hpp"
#include "text/text.hpp"

namespace desktop_shell {
namespace {

namespace asio = runtime::asio;
namespace local_socket = io::local_socket;
using errors::err;
using errors::Result;
using local_socket::protocol;
using nlohmann::json;

constexpr std::string_view kSingleInstanceLog = "vadu_studio_lib::single_instance";
constexpr std::size_t kReadChunk = 8192;

// --- The forwarding side -------------------------------------------------------------------------

// This process's arguments as text, its program path first; invalid UTF-8 becomes U+FFFD.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(text::utf8_lossy(std::string_view(all).substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

// Sends every byte; an interrupted write is repeated, any other failure or a write of nothing
// ends the exchange.
bool send_all(protocol::socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        runtime::error_code ec;
        const std::size_t n = socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec == asio::error::interrupted) continue;
        if (ec || n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

// Everything up to and including the first line feed, or to the end of the stream (empty when
// the listener closes at once); none when the read fails.
std::optional<std::string> read_answer_line(protocol::socket& socket) {
    std::string line;
    char chunk[kReadChunk];
    for (;;) {
        runtime::error_code ec;
        const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        line.append(chunk, n);
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end + 1);
            return line;
        }
        if (ec == asio::error::eof) return line;
        if (ec == asio::error::interrupted) continue;
        if (ec) return std::nullopt;
    }
}

// The forwarding side's reading of the listener's whole answer line: none when it is no answer.
std::optional<Response> parse_response_line(std::string_view line) {
    auto response = deserialize_response(line);
    if (!response) return std::nullopt;
    return std::move(*response);
}

// Hands this process's command line to the listener at the other end of `socket` and reads
// its answer. None when the exchange failed (a listener of another user, a failed write or
// read, a line that is no answer); an error when the working directory cannot be read.
Result<std::optional<Response>, std::string> forward(protocol::socket& socket) {
    const auto owner = local_socket::peer_uid(socket);
    if (!owner || *owner != ::geteuid()) {
        logging::log(logging::Level::Warn, kSingleInstanceLog,
                     fmt::format("The local socket {} is held by another user{}; nothing was sent to it", kSocketName,
                                 owner ? fmt::format(" (uid {})", *owner) : ""));
        return std::optional<Response>{};
    }
    Request request{own_arguments(), {}};
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return err("Could not get working directory: " + ec.message());
    request.cwd = text::utf8_lossy(cwd.native());
    if (!send_all(socket, serialize_request(request))) return std::optional<Response>{};
    const auto line = read_answer_line(socket);
    if (!line) return std::optional<Response>{};
    return parse_response_line(*line);
}

// Prints the answer and ends the process: 1 after "err", 0 after "ok".
[[noreturn]] void finish(const Response& response) {
    if (const auto* failed = std::get_if<Response::Err>(&response.value)) {
        print_answer(stderr, failed->message);
        errors::end_process(1);
    }
    if (const auto& output = std::get<Response::Ok>(response.value).output) print_answer(stdout, *output);
    errors::end_process(0);
}

// --- The listener side ---------------------------------------------------------------------------

runtime::awaitable<Response> answer_request(desktop_app::App app, Request request) {
    auto cli = desktop_cli::parse_instance_args(std::move(request.args));
    if (!cli) co_return Response{Response::Err{cli.error().text}};
    auto command = desktop_cli::command_from_cli(std::move(*cli), std::filesystem::path(request.cwd));
    if (!command) co_return Response{Response::Err{command.error().text}};
    auto handling = handle_command(app, std::move(*command));
    auto result = co_await std::move(handling);
    if (!result) co_return Response{Response::Err{result.error().message}};
    co_return Response{Response::Ok{std::move(result->output)}};
}

// Reading a request takes time in proportion to its line: most of a second for a line of 1 MiB in
// a build without optimisation. Lines longer than any command line of ours are read one at a
// time on a thread of their own, so that a burst of them (half lines that end with their
// connection included) holds up neither the short requests nor the rest of the shell's tasks.
constexpr std::size_t kLongRequestLine = std::size_t{64} << 10;

asio::thread_pool& long_request_lane() {
    static auto* lane = new asio::thread_pool(1);  // lives until the process ends
    return *lane;
}

// The request of `line`; none when the line is no request.
std::optional<Request> request_of(std::string_view line) {
    auto request = deserialize_request(line);
    if (!request) return std::nullopt;
    return std::move(*request);
}

runtime::awaitable<std::optional<Request>> read_request(std::string line) {
    if (line.size() <= kLongRequestLine) co_return request_of(line);
    auto reading = asio::co_spawn(
        long_request_lane(),
        [text = std::move(line)]() -> runtime::awaitable<std::optional<Request>> { co_return request_of(text); },
        asio::use_awaitable);
    co_return co_await std::move(reading);
}

// One request and its answer. An unreadable or invalid request line closes the connection
// without an answer, a log line or the exit check.
runtime::awaitable<void> handle_instance_connection(protocol::socket socket, desktop_app::App app) {
    const auto peer = local_socket::peer_uid(socket);
    if (!peer || *peer != ::geteuid()) {
        logging::log(logging::Level::Warn, kSingleInstanceLog,
                     fmt::format("Closed a local socket connection of another user{}",
                                 peer ? fmt::format(" (uid {})", *peer) : ""));
        co_return;
    }
    LineReader reader(socket, kMaxRequestLine);
    auto reading = reader.next();
    ReadLine line = co_await std::move(reading);
    if (line.status == ReadLine::Status::TooLong) {
        logging::log(logging::Level::Warn, kSingleInstanceLog,
                     "Closed a local socket connection whose request line is longer than 1 MiB");
        co_return;
    }
    if (line.status != ReadLine::Status::Line || !text::is_valid_utf8(line.text)) co_return;
    auto reading_request = read_request(std::move(line.text));
    auto request = co_await std::move(reading_request);
    if (!request) co_return;

    // A request that arrives while the application is still being built waits for the setup
    // step and the first instance's own command; when the process ends before, the connection
    // closes unanswered.
    auto first_command = first_command_returned(app);
    co_await std::move(first_command);
    auto answering = answer_request(app, std::move(*request));
    const Response response = co_await std::move(answering);
    const std::string text = serialize_response(response);
    auto writing = asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    co_await std::move(writing);  // a failed write changes nothing that follows
    if (may_exit(app)) app.exit(0);
    // The answer stays readable for the client after the close.
    runtime::error_code ec;
    socket.shutdown(protocol::socket::shutdown_send, ec);
    socket.close(ec);
}

// Accepts for as long as the process runs. A failed accept is logged and tried again after a
// short pause; only a listener that no longer works ends the loop.
runtime::awaitable<void> single_instance_listen(protocol::acceptor listener, desktop_app::App app) {
    io::AcceptBackoff backoff;
    for (;;) {
        auto accepting = listener.async_accept(asio::as_tuple(asio::use_awaitable));
        auto [ec, socket] = co_await std::move(accepting);
        if (!ec) {
            backoff.reset();
            io::set_close_on_exec(socket.native_handle());
            desktop_app::spawn_shell_task(handle_instance_connection(std::move(socket), app));
            continue;
        }
        logging::log(logging::Level::Error, kSingleInstanceLog,
                     "Failed to accept local socket connection: " + ec.message());
        if (!io::is_transient_accept_error(ec)) co_return;
        asio::steady_timer pause(listener.get_executor(), backoff.next());
        auto pausing = pause.async_wait(asio::as_tuple(asio::use_awaitable));
        co_await std::move(pausing);
    }
}

// Listens on `name` and starts the listener task; the error of the attempt otherwise.
Result<void, runtime::error_code> become_first_instance(const protocol::endpoint& name, const desktop_app::App& app,
                                                        local_socket::Stale stale) {
    auto listener = local_socket::listen(desktop_app::shell_runtime().get_executor(), name, stale);
    if (!listener) return err(listener.error());
    desktop_app::spawn_shell_task(single_instance_listen(std::move(*listener), app));
    return {};
}

// The socket's folder, this user's alone; the lock that serialises the processes deciding who
// listens lies beside the socket.
struct Place {
    std::filesystem::path folder;
    protocol::endpoint name;
};

Result<Place, std::string> socket_place() {
    const auto folder = local_socket::user_folder(kSocketFolder);
    if (auto made = local_socket::own_folder(folder); !made) {
        return err(made.error() + "; the single-instance socket is kept only in a folder of this user alone");
    }
    const auto name = local_socket::path_name(folder / kSocketName);
    if (!name) return err(fmt::format("The path of the single-instance socket in {} is too long", folder.string()));
    return Place{folder, *name};
}

Result<local_socket::FolderLock, std::string> lock_place(const Place& place) {
    auto lock = local_socket::FolderLock::take(place.folder / kLockName);
    if (!lock)
        return err(
            fmt::format("The lock file in {} cannot be taken: {}", place.folder.string(), lock.error().message()));
    return std::move(*lock);
}

// The listener at the other end of a connection whose exchange failed, when it is of this user.
std::optional<pid_t> own_peer_process(protocol::socket& client) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = ::getsockopt(client.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (!known || peer.uid != ::getuid() || peer.pid <= 0) return std::nullopt;
    return peer.pid;
}

// Set by forward_to_running_instance when its request went out and no answer came back: the set-up
// then forwards nothing a second time.
struct FailedExchange {
    std::optional<pid_t> listener;
};
std::optional<FailedExchange> early_exchange_failed;
// Set by forward_to_running_instance when the listener is of another user: the set-up takes this
// connection as its own (and says so), rather than knocking a second time.
std::optional<int> early_foreign_connection;

desktop_app::SetupResult single_instance_setup(desktop_app::App& app) {
    auto place = socket_place();
    if (!place) return err(place.error());
    std::optional<pid_t> listener;
    // The connection stays open until the name is decided: a listener that is not ours and ends
    // when we hang up must still be there when the name is tried again, and so end the start.
    asio::io_context io;
    std::optional<protocol::socket> client;
    if (early_exchange_failed) {
        listener = early_exchange_failed->listener;
    } else {
        if (early_foreign_connection) {
            client.emplace(io, protocol(), *std::exchange(early_foreign_connection, std::nullopt));
        } else {
            auto lock = lock_place(*place);
            if (!lock) return err(lock.error());
            if (become_first_instance(place->name, app, local_socket::Stale::Keep)) return {};
            auto connected = local_socket::connect(io, place->name);
            if (!connected) {
                // Nobody listens: the file is the remains of an instance that did not end cleanly.
                auto again = become_first_instance(place->name, app, local_socket::Stale::Replace);
                if (!again) return err(again.error().message());
                return {};
            }
            client.emplace(std::move(*connected));
        }
        auto forwarded = forward(*client);
        if (!forwarded) return err(forwarded.error());
        if (*forwarded) finish(**forwarded);
        listener = own_peer_process(*client);
    }
    // The exchange failed: the name may have become free since (the first instance ended). A
    // first instance of this user that ended while it was asked (in its setup step, say) keeps
    // its listener until its process is gone: that end is awaited (a second at most).
    if (listener) {
        for (int i = 0; i < 100 && ::kill(*listener, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto lock = lock_place(*place);
    if (!lock) return err(lock.error());
    auto again = become_first_instance(place->name, app, local_socket::Stale::Replace);
    if (!again) return err(again.error().message());
    return {};
}

}  // namespace

desktop_app::Plugin single_instance_init() { return {"single-instance", single_instance_setup, {}}; }

void forward_to_running_instance() {
    // Whatever is not a plain answer from a listener of this user is left to the guard's set-up,
    // which says what went wrong, with the log files in place.
    auto place = socket_place();
    if (!place) return;
    // A socket file of another user is not even connected to (the guard's set-up says so).
    struct stat info {};
    const auto file = place->folder / kSocketName;
    if (::lstat(file.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return;
    asio::io_context io;
    auto connected = local_socket::connect(io, place->name);
    if (!connected) return;
    const auto owner = local_socket::peer_uid(*connected);
    if (!owner || *owner != ::geteuid()) {
        early_foreign_connection = connected->release();
        return;
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec || cwd.empty()) return;
    auto forwarded = forward(*connected);
    if (!forwarded) return;  // nothing was sent
    if (*forwarded) finish(**forwarded);
    early_exchange_failed = FailedExchange{own_peer_process(*connected)};
}

}  // namespace desktop_shell
