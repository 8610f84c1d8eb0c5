// The server: one application per worker over the route table, served by the listener
// (http/listener.hpp) through a session per connection (http/session.hpp); its life from its
// bind to its stop.

#include "vadu_server/http/server.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "api/app.hpp"
#include "http/listener.hpp"
#include "http/session.hpp"
#include "logging/log.hpp"

namespace vadu_server::http {

namespace {

// Passed with each log call below as the source name.
constexpr std::string_view kServerLog = "vadu_server";

// Owns the listener and hands each call on to it, so the server's lifetime is the listener's.
// start() is not an override: only server_start, which holds the concrete type, calls it.
class ServerImpl final : public Server {
public:
    explicit ServerImpl(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

    boost::asio::ip::tcp::endpoint address() const override { return listener_->address(); }
    void stop() override { listener_->stop(); }
    void wait() override { listener_->wait(); }
    void start() { listener_->start(); }

private:
    std::unique_ptr<Listener> listener_;
};

}  // namespace

std::optional<StartedServer> server_start(std::string_view host, std::uint16_t port, SharedAuthToken token,
                                          ServerOptions options) {
    // Zero in the options means one worker per hardware thread. hardware_concurrency() may itself
    // return 0 when the number is unknown, so the lower bound of 1 keeps at least one worker.
    const std::size_t workers = options.workers ? options.workers : std::max(1u, std::thread::hardware_concurrency());
    auto apps = std::make_shared<std::vector<App>>(build_apps(workers, options.state, token, options.customize));
    const Deadlines deadlines{options.header_deadline, options.body_deadline};
    // The callable shares ownership of the applications because serve_connection takes its App by
    // reference. The vector is not resized after this point, so those references stay valid while
    // a copy of the callable lives. The worker index must be below the worker count given to
    // listen_on.
    ServeConnection serve = [apps, deadlines](boost::asio::ip::tcp::socket socket, std::size_t worker, AccessLog& log) {
        return serve_connection(std::move(socket), (*apps)[worker], log, deadlines);
    };

    auto listener = listen_on(host, port, workers, std::move(serve));
    if (!listener) {
        logging::logf(logging::Level::Error, kServerLog, "Failed to bind server to {}:{}. Error: {}", host, port,
                      listener.error());
        return std::nullopt;
    }

    auto server = std::make_unique<ServerImpl>(std::move(*listener));
    // Read back from the listener, so the log line and the caller get the address it reports and
    // not the requested host and port.
    const boost::asio::ip::tcp::endpoint address = server->address();
    const std::string ip = address.address().to_string();
    logging::logf(logging::Level::Info, kServerLog, "Starting VADU Server at http://{}:{}/",
                  address.address().is_v6() ? "[" + ip + "]" : ip, address.port());
    server->start();
    return StartedServer{std::move(server), address};
}

// Does not stop the server itself; the closing line is logged once wait() has returned.
void server_run(Server& server) {
    server.wait();
    logging::log(logging::Level::Info, kServerLog, "VADU Server shut down gracefully");
}

}  // namespace vadu_server::http
