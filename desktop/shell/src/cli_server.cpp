// The CLI server: its record's start and stop, the accept loop with its 5 s rule and its
// connection count, one task per client, the splitting of lines and the answer lines.

#include "desktop_shell/cli_server.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include "desktop_cli/cli.hpp"
#include "desktop_ipc/types.hpp"
#include "desktop_shell/commands.hpp"
#include "desktop_shell/exit_rules.hpp"
#include "desktop_shell/state.hpp"
#include "line_reader.hpp"
#include "io/accept.hpp"
#include "logging/log.hpp"
#include "runtime/notify.hpp"
#include "io/tcp_peer.hpp"
#include "text/debug_record.hpp"
#include "text/text.hpp"

namespace desktop_shell {
namespace {

namespace asio = runtime::asio;
using asio::ip::tcp;
using logging::Level;
using namespace asio::experimental::awaitable_operators;

// Listens on a loopback port and runs the command lines that local clients send to it.
// CliServer::start binds the listener and starts the accept loop on a strand; the loop starts a
// task for each client it admits, which checks the greeting and then handles one line after
// another. Loop, timer and connections share one Server, whose count and notification tell the
// loop when the last client has gone. The record holds a CliServerTask: its abort stops the loop,
// and its finished flag says that the loop has ended.
constexpr std::string_view kCliServerLog = "vadu_studio_lib::cli_server";
// Only the text for the bind error; start builds the endpoint itself, so the two have to be
// changed together.
constexpr std::string_view kBindAddress = "127.0.0.1:0";
// Limits the wait for the first admitted client only; after that the server lives by its
// connection count.
constexpr auto kFirstClientWithin = std::chrono::seconds(5);

using Strand = asio::strand<asio::io_context::executor_type>;

// One running server, shared by its accept loop (which owns the listener), its connections,
// its timer and the abort of its record. The strand serializes the loop, the timer and the abort.
struct Server {
    // The timer's plain callback has no executor of its own and therefore runs on the timer's,
    // which is the strand.
    explicit Server(Strand s) : strand(s), acceptor(s), first_client(s) {}

    Strand strand;
    tcp::acceptor acceptor;
    asio::steady_timer first_client;  // switched off for good by the first accepted client
    bool stopped = false;             // on the strand: the record's stop ended the loop
    std::atomic<bool> timed_out{false};
    // Raised by the loop on the strand but lowered by connection tasks outside it, hence atomic.
    std::atomic<std::size_t> connection_count{0};  // open client connections
    // The timer moves it on as well, so a wake-up says only that something changed; the loop looks
    // at the state to learn what.
    runtime::Notify connection_closed;             // moved on when the count comes back to 0
    // Set in start before the loop is spawned and only read afterwards, so connections compare
    // with it without a lock.
    std::string greeting;
};

std::string address_text(const tcp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string debug_text(std::string_view text) {
    std::string out;
    desktop_ipc::fmt_debug_str(text, out);
    return out;
}

// --- One connection ----------------------------------------------------------------------------

// Writes one answer line; false when the write failed or took nothing.
runtime::awaitable<bool> send_cli_response(tcp::socket& stream, std::string_view text) {
    // Kept in a local because asio::buffer only points at the bytes: they must live until the
    // write has been awaited.
    const std::string line = cli_answer_line(text);
    auto writing = asio::async_write(stream, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(writing);
    co_return !ec && n == line.size();
}

// The trace form of a result, the API token left out wherever it stands.
std::string fmt_command_result(const CommandResult& result, const desktop_app::App& app) {
    text::DebugRecord record("CommandResult");
    desktop_ipc::fmt_debug_option(
        result.output, record.field("output"), [&app](const std::string& text, std::string& o) {
            // Only this copy is masked; the client still gets the output with the token in it.
            std::string shown = text;
            // The test for an empty token keeps the loop below finite: an empty search text is
            // found at every position.
            if (const auto* server = app.try_state<VaduServerState>(); server && !server->auth_token.empty()) {
                for (std::size_t at = shown.find(server->auth_token); at != std::string::npos;
                     at = shown.find(server->auth_token, at)) {
                    shown.replace(at, server->auth_token.size(), "<redacted>");
                }
            }
            desktop_ipc::fmt_debug_str(shown, o);
        });
    return record.finish();
}

// One command line. False when the connection is to end.
runtime::awaitable<bool> handle_cli_line(tcp::socket& stream, const std::string& peer, const std::string& line,
                                         desktop_app::App app) {
    logging::log(Level::Info, kCliServerLog, "Got CLI args from " + peer + ": " + debug_text(line));
    auto words = split_arguments(line);
    // A line that cannot be split, or that holds no words, gets no answer, but the connection goes
    // on.
    if (!words || words->empty()) co_return true;
    // Asked first so that the list is built only when it will be written.
    if (logging::log_enabled(Level::Trace)) {
        std::string list = "[";
        for (std::size_t i = 0; i < words->size(); ++i) {
            if (i) list += ", ";
            desktop_ipc::fmt_debug_str((*words)[i], list);
        }
        logging::log(Level::Trace, kCliServerLog, "Split CLI args from " + peer + " into: " + list + "]");
    }
    // The parser is given an argument vector with the program name in front: the words `a b`
    // become `vadu-studio a b`.
    words->insert(words->begin(), "vadu-studio");
    auto cli = desktop_cli::parse_cli_server_args(std::move(*words));
    if (!cli) {
        // The result of this send is not looked at; a client that has gone is left for the next
        // read to notice.
        auto sending = send_cli_response(stream, cli.error().text);
        co_await std::move(sending);
        co_return true;
    }
    std::error_code ec;
    // This is the folder of the shell's own process, not the client's. Without it the connection
    // ends unanswered, whereas a line that fails to parse is answered and keeps the connection.
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) {
        logging::log(Level::Error, kCliServerLog, "Could not get working directory: " + ec.message());
        co_return false;
    }
    auto command = desktop_cli::command_from_cli(std::move(*cli), cwd);
    if (!command) {
        auto sending = send_cli_response(stream, command.error().text);
        co_await std::move(sending);
        co_return true;
    }
    if (logging::log_enabled(Level::Trace)) {
        logging::log(Level::Trace, kCliServerLog,
                     "Parsed cli args into: " + desktop_cli::fmt_cli_command_pair(*command));
    }
    // Moves the command away, so the trace line above has to be written first.
    auto handling = handle_command(app, std::move(*command));
    auto result = co_await std::move(handling);
    if (!result) {
        logging::log(Level::Warn, kCliServerLog, "Got error when handling command: " + result.error().message);
        auto sending = send_cli_response(stream, result.error().message);
        co_await std::move(sending);
        co_return true;
    }
    if (logging::log_enabled(Level::Trace)) logging::log(Level::Trace, kCliServerLog, fmt_command_result(*result, app));
    // A command without output sends nothing back, so a client cannot count on one answer for each
    // line.
    if (result->output) {
        auto sending = send_cli_response(stream, *result->output);
        if (!co_await std::move(sending)) {
            logging::log(Level::Error, kCliServerLog, "Failed to send CLI response");
            co_return false;
        }
    }
    // Asked only after the answer has been sent, as an exit could cut it off. Failed commands have
    // returned above and do not get here.
    if (may_exit(app)) app.exit(0);
    co_return true;
}

// The greeting, then the lines.
runtime::awaitable<void> serve_cli_client(tcp::socket& stream, const std::string& peer, const Server& server,
                                          desktop_app::App app) {
    char greeting[kCliGreetingSize];
    // Completes with the whole buffer or with an error, so a client that closes after fewer bytes
    // ends in the branch below. The greeting has a fixed length and needs no line end.
    auto greeting_read = asio::async_read(stream, asio::buffer(greeting), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(greeting_read);
    if (ec || n != kCliGreetingSize) {
        logging::log(Level::Error, kCliServerLog, "CLI server failed to read greeting from " + peer);
        co_return;
    }
    if (std::string_view(greeting, kCliGreetingSize) != server.greeting) {
        logging::log(Level::Warn, kCliServerLog, "CLI server client " + peer + " failed to authenticate");
        co_return;
    }
    logging::log(Level::Info, kCliServerLog, "CLI server client " + peer + " authenticated");

    // The read above took exactly the greeting, so a command sent directly behind it is still in
    // the socket for this reader.
    LineReader reader(stream, kMaxCliLine);
    // The next line is read only when the last one has been handled, so the answers come in the
    // order of the commands.
    for (;;) {
        auto reading = reader.next();
        ReadLine line = co_await std::move(reading);
        if (line.status == ReadLine::Status::End) co_return;
        if (line.status == ReadLine::Status::TooLong) {
            logging::log(Level::Warn, kCliServerLog,
                         "CLI server client " + peer + " sent a line longer than 1 MiB; closed");
            co_return;
        }
        std::string error;
        if (line.status == ReadLine::Status::Failed) error = line.error.message();
        else if (!text::is_valid_utf8(line.text)) error = "stream did not contain valid UTF-8";
        if (!error.empty()) {
            logging::log(Level::Error, kCliServerLog,
                         fmt::format("CLI server failed to read from socket to {}. Error: {}", peer, error));
            co_return;
        }
        // Drops the CR of a CR LF ending only: "a\r\n" gives "a", while a line that ended without
        // a line feed keeps its last CR.
        if (line.line_feed && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        auto handling = handle_cli_line(stream, peer, line.text, app);
        if (!co_await std::move(handling)) co_return;
    }
}

// Owns the socket and a share of the server. serve_cli_client takes both by reference, which holds
// because this coroutine waits for it to end.
runtime::awaitable<void> handle_cli_connection(tcp::socket stream, tcp::endpoint client, std::shared_ptr<Server> server,
                                               desktop_app::App app) {
    const std::string peer = address_text(client);
    auto serving = serve_cli_client(stream, peer, *server, app);
    co_await std::move(serving);
    runtime::error_code ec;
    // The socket is closed before the count goes down, since a count of 0 lets the loop end the
    // server and perhaps the application. Errors are ignored: the client may have closed first.
    stream.shutdown(tcp::socket::shutdown_send, ec);
    stream.close(ec);
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // client. From 2 to 1 nobody is woken, as the loop would only wait again.
    if (server->connection_count.fetch_sub(1) == 1) server->connection_closed.notify_all();
}

// --- The accept loop ---------------------------------------------------------------------------

// Only our own user may send commands (a "server start" answer hands out the API token). A
// connection of anybody else is closed before anything is read from it, and is no client of the
// server: it neither keeps the server nor ends it. The kernel is asked about that one socket.
bool own_user(tcp::socket& socket, const tcp::endpoint& client) {
    // A peer whose uid cannot be found is turned away too; only a known uid equal to our effective
    // one passes.
    const auto uid = io::tcp_peer_uid(socket);
    if (uid && *uid == ::geteuid()) return true;
    const std::string peer = address_text(client);
    logging::log(Level::Warn, kCliServerLog,
                 uid ? fmt::format("CLI server client {} belongs to another user (uid {}); closed", peer, *uid)
                     : fmt::format("CLI server client {} could not be identified as this user; closed", peer));
    runtime::error_code ec;
    socket.close(ec);
    return false;
}

// Both sides of the loop's race return this type, so the loop can treat whichever ended first
// alike. A tcp::socket cannot be built without an executor, so events without a client carry an
// unopened one.
struct LoopEvent {
    enum class Kind : std::uint8_t { Accepted, AcceptFailed, Woken, Cancelled };
    Kind kind = Kind::Cancelled;
    runtime::error_code error;
    tcp::socket socket;
    tcp::endpoint client;
};

// The next client, after `pause` when the last accept failed. The client's socket runs on the
// shell runtime, not on the loop's strand.
runtime::awaitable<LoopEvent> next_client(Server& server, std::chrono::milliseconds pause) {
    auto shell = desktop_app::shell_runtime().get_executor();
    // The pause is part of the race with woken, so a last connection closing or the first-client
    // timer can cut it short.
    if (pause.count() > 0) {
        asio::steady_timer timer(server.strand, pause);
        auto pausing = timer.async_wait(asio::as_tuple(asio::use_awaitable));
        auto [ec] = co_await std::move(pausing);
        if (ec) co_return LoopEvent{LoopEvent::Kind::Cancelled, ec, tcp::socket(shell), {}};
    }
    tcp::endpoint client;
    auto accepting = server.acceptor.async_accept(shell, client, asio::as_tuple(asio::use_awaitable));
    auto [ec, socket] = co_await std::move(accepting);
    const auto kind = ec ? LoopEvent::Kind::AcceptFailed : LoopEvent::Kind::Accepted;
    co_return LoopEvent{kind, ec, std::move(socket), client};
}

runtime::awaitable<LoopEvent> woken(Server& server, std::uint64_t seen) {
    auto waiting = server.connection_closed.wait(seen);
    co_await std::move(waiting);
    co_return LoopEvent{LoopEvent::Kind::Woken, {}, tcp::socket(desktop_app::shell_runtime()), {}};
}

// Runs on the server's strand until the server ends by itself (then the application exits
// when no window is open) or its record stops it (then nothing more happens here).
runtime::awaitable<void> cli_server_accept_loop(std::shared_ptr<Server> server, std::shared_ptr<CliServerTask> task,
                                                desktop_app::App app) {
    // The timer's expiry only wakes the loop; the loop decides.
    server->first_client.expires_after(kFirstClientWithin);
    // Cancelling the timer also calls this, with an error, and then nothing is marked.
    server->first_client.async_wait([server](runtime::error_code ec) {
        if (ec) return;
        server->timed_out = true;
        server->connection_closed.notify_all();
    });
    bool accepted = false;
    io::AcceptBackoff backoff;
    std::chrono::milliseconds pause{0};
    // Stays empty when an accept error ends the loop, as that branch writes its own log line.
    std::string_view reason;
    for (;;) {
        // Taken before the state is checked: a change that comes after the checks then still
        // differs from `seen` and is not slept through.
        const auto seen = server->connection_closed.epoch();
        if (server->stopped) co_return;
        // The count is 0 before the first client too, so `accepted` has to tell "none yet" from
        // "all gone".
        if (accepted && server->connection_count == 0) {
            reason = "CLI server shutting down (last connection closed)";
            break;
        }
        // `accepted` is asked again here because cancel cannot take back an expiry that is already
        // queued: timed_out may turn true after a client has come.
        if (!accepted && server->timed_out) {
            reason = "CLI server shutting down (no connections within timeout)";
            break;
        }
        auto accepting = next_client(*server, pause);
        auto waking = woken(*server, seen);
        // The first side to finish wins and the other is cancelled; the next pass starts both
        // anew.
        auto either = std::move(accepting) || std::move(waking);
        auto outcome = co_await std::move(either);
        LoopEvent event = std::visit([](auto& e) { return std::move(e); }, outcome);
        // The abort closes the acceptor, which shows up here as a failed accept. Without this
        // check a plain stop would be logged as an error and could exit the application.
        if (server->stopped) co_return;
        if (event.kind == LoopEvent::Kind::Accepted) {
            pause = std::chrono::milliseconds{0};
            backoff.reset();
            // Keeps programs started by the shell from inheriting the socket and holding the
            // connection open after it is closed here.
            io::set_close_on_exec(event.socket.native_handle());
            if (!own_user(event.socket, event.client)) continue;
            logging::log(Level::Trace, kCliServerLog, address_text(event.client) + " connected to CLI server");
            if (!accepted) {
                accepted = true;
                server->first_client.cancel();
            }
            // Counted before the task starts: if the task did it, the next pass could find
            // `accepted` set with a count of 0 and shut the server down under its first client.
            ++server->connection_count;
            desktop_app::spawn_shell_task(handle_cli_connection(std::move(event.socket), event.client, server, app));
        } else if (event.kind == LoopEvent::Kind::AcceptFailed) {
            if (!io::is_transient_accept_error(event.error)) {
                logging::log(Level::Error, kCliServerLog, "Failed to accept new listener");
                break;
            }
            logging::log(Level::Warn, kCliServerLog,
                         "CLI server failed to accept a client, trying again: " + event.error.message());
            // Used by next_client in the next pass; the next successful accept sets it back to 0.
            pause = backoff.next();
        }
    }
    // From here running() is false, so a new start is possible even while the application stays
    // open with its windows.
    task->finished = true;
    if (!reason.empty()) logging::log(Level::Info, kCliServerLog, std::string(reason));
    runtime::error_code ec;
    server->acceptor.close(ec);
    server->first_client.cancel();
    if (app.windows().empty()) app.exit(0);
}

}  // namespace

// A value from the environment counts only at exactly kCliGreetingSize bytes, because the server
// reads that many and no terminator. Any other length, 0 included, falls back to the default with
// a warning that names the length but not the value.
std::string cli_greeting() {
    const char* set = std::getenv("VADU_STUDIO_CLI_GREETING");
    if (!set) return std::string(kDefaultCliGreeting);
    const std::string_view greeting(set);
    if (greeting.size() == kCliGreetingSize) return std::string(greeting);
    logging::log(Level::Warn, kCliServerLog,
                 fmt::format("VADU_STUDIO_CLI_GREETING is {} bytes long, not {}; the default greeting is used",
                             greeting.size(), kCliGreetingSize));
    return std::string(kDefaultCliGreeting);
}

// Does nothing while a server runs. A failure is logged and returns before the record is replaced,
// so live_address keeps giving nothing.
void CliServer::start(const desktop_app::App& app) {
    if (running()) return;
    auto server = std::make_shared<Server>(asio::make_strand(desktop_app::shell_runtime()));
    runtime::error_code ec;
    // Each step runs only when those before it succeeded, so `ec` holds the first failure at the
    // end of the chain.
    server->acceptor.open(tcp::v4(), ec);
    if (!ec) io::set_close_on_exec(server->acceptor.native_handle());
    if (!ec) server->acceptor.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
    if (!ec) server->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        logging::log(Level::Error, kCliServerLog,
                     fmt::format("Failed to bind CLI server to {}. Error: {}", kBindAddress, ec.message()));
        return;
    }
    // Port 0 was bound, so the port the system picked is known only now; live_address hands out
    // this address.
    const auto bound = server->acceptor.local_endpoint(ec);
    if (ec) {
        logging::log(Level::Error, kCliServerLog, "Failed to get CLI server socket address. Error: " + ec.message());
        server->acceptor.close(ec);
        return;
    }
    const std::string address = address_text(bound);
    logging::log(Level::Info, kCliServerLog, "Starting CLI server on: " + address);
    server->greeting = cli_greeting();

    auto task = std::make_shared<CliServerTask>();
    // stop may be called outside the strand, so the work is posted there instead of touching the
    // acceptor directly. The closure holds the server but not the task: a task that held itself
    // would not be freed.
    task->abort = [server] {
        asio::post(server->strand, [server] {
            server->stopped = true;
            runtime::error_code ignored;
            server->acceptor.close(ignored);
            server->first_client.cancel();
        });
    };
    asio::co_spawn(server->strand, cli_server_accept_loop(server, task, app), [task](std::exception_ptr failure) {
        // Set again for the ways out that skip the loop's last lines: a stop, or an exception,
        // which would otherwise leave running() true.
        task->finished = true;
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            errors::fatal(std::string("the CLI server failed: ") + e.what());
        } catch (...) {
            errors::fatal("the CLI server failed");
        }
    });
    // An ended previous server's task is let go without waiting for anything.
    this->server = Running{std::move(task), address};
}

// Does not wait: the record is dropped at once and running() is false on return, while the loop
// ends later on its strand. Open connections are not cut, as their tasks hold their own share of
// the server.
void CliServer::stop() {
    if (!server) return;
    if (server->task && server->task->abort) server->task->abort();
    server.reset();
}

// False before a start, after a stop, and also when the loop has ended by itself while the record
// is still there.
bool CliServer::running() const { return server && server->task && !server->task->finished; }

std::optional<std::string> CliServer::live_address() const {
    // The record of an ended server keeps its old address, which must not be given out any more.
    if (!running()) return std::nullopt;
    return server->address;
}

}  // namespace desktop_shell
