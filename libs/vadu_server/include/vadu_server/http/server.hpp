#pragma once
// The local HTTP server: one accept thread hands each connection to one of N workers (one
// per hardware thread), each a single-threaded io_context; a connection, its routes and the
// bus handlers its requests start live on that worker.
//
//   auto started = server_start("127.0.0.1", 0, random_auth_token());
//   if (!started) ...;                        // the bind error has been logged
//   // started->address: the bound address
//   std::thread t([&] { server_run(*started->server); });   // blocks until stopped
//   started->server->stop();                  // from any thread
//
// HTTP/1.1 (and 1.0) over plain TCP, keep-alive, "Expect: 100-continue" answered, request
// bodies decoded per Content-Encoding; responses are never compressed.
//
// A client has a fixed time for each request, however its bytes trickle in: the header from its
// first byte, the body from the end of the header (or from the "100 Continue"). A request that
// is not in by then is answered 408 and its connection closed; so is a body that brings no byte
// for 5 s. A connection that begins no request within 5 s of the last answer is closed silently.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "vadu_server/http/auth.hpp"

namespace vadu_server {
class State;  // the connection registry
}

namespace vadu_server::http {

struct App;  // the application of one worker, over the route table

struct ServerOptions {
    std::size_t workers = 0;                // 0: one per hardware thread
    std::function<void(App&)> customize{};  // applied to each worker's app after build_app
    std::shared_ptr<State> state{};         // null: a fresh registry
    // The time for a whole request header, counted from its first byte.
    std::chrono::milliseconds header_deadline = std::chrono::seconds(10);
    // The time for a whole request body (up to the largest one taken), counted from the end of
    // its header.
    std::chrono::milliseconds body_deadline = std::chrono::seconds(30);
};

class Server {
public:
    virtual ~Server() = default;
    virtual boost::asio::ip::tcp::endpoint address() const = 0;
    // Ends the server: accepting stops; every connection, bus handler and agent on the workers
    // is cancelled and unwinds; blocking jobs still out are waited for; then the workers end.
    // Thread-safe (not from a worker); more calls do nothing. The destructor stops too.
    virtual void stop() = 0;
    // Blocks until stop() (server_run).
    virtual void wait() = 0;
};

struct StartedServer {
    std::unique_ptr<Server> server;
    boost::asio::ip::tcp::endpoint address;
};

// Binds (host, port) and starts accepting. On failure logs
// "Failed to bind server to {host}:{port}. Error: {error}" under "vadu_server" and returns
// nullopt; on success logs "Starting VADU Server at http://{address}/".
std::optional<StartedServer> server_start(std::string_view host, std::uint16_t port, SharedAuthToken token,
                                          ServerOptions options = {});

// Blocks the calling thread until the server has ended, then logs
// "VADU Server shut down gracefully".
void server_run(Server& server);

}  // namespace vadu_server::http
