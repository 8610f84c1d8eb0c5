// The listener: the bind, the accept loop over the worker pool, and the stop.

#include "http/listener.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/beast/core.hpp>

#include "runtime/runtime.hpp"

namespace vadu_server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using runtime::awaitable;

namespace {

// After too many open files, accepting waits this long before it tries again.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);

// The accept thread alone runs accept_ctx_, while accepted sockets live on the contexts of the
// pool's workers. The member order matters, since members are destroyed in reverse: acceptor_ goes
// before accept_ctx_, and pool_ before the serve_ and access_log_ that its coroutines use.
class ListenerImpl final : public Listener {
public:
    ListenerImpl(std::size_t workers, ServeConnection serve, tcp::acceptor acceptor_proto)
        : serve_(std::move(serve)), pool_(workers), acceptor_(accept_ctx_) {
        // The acceptor arrives tied to listen_on's local io_context, so its descriptor is released
        // and registered with accept_ctx_ instead. The protocol is read first because a released
        // acceptor has no local endpoint left to ask.
        const auto protocol = acceptor_proto.local_endpoint().protocol();
        acceptor_.assign(protocol, acceptor_proto.release());
        // Kept so that address() still answers after stop() has closed the acceptor; for port 0 it
        // holds the port the system picked.
        address_ = acceptor_.local_endpoint();
    }

    ~ListenerImpl() override {
        stop();
        wait();
    }

    void start() override {
        asio::co_spawn(accept_ctx_, accept_loop(), asio::detached);
        accept_thread_ = std::thread([this] { accept_ctx_.run(); });
    }

    tcp::endpoint address() const override { return address_; }

    void stop() override {
        // The first caller does the teardown; a later one returns at once, perhaps before it is
        // complete.
        if (stopping_.exchange(true)) return;
        // Closed on the accept thread, as an acceptor must not be used from two threads at once.
        // The pending accept then ends with operation_aborted, accept_loop() returns, run() is out
        // of work and the join below can finish.
        asio::post(accept_ctx_, [this] {
            beast::error_code ec;
            acceptor_.close(ec);
        });
        if (accept_thread_.joinable()) accept_thread_.join();
        // Comes after the join, so that no new connection is spawned on a pool that is stopping.
        pool_.stop();
        access_log_.stop();  // the lines of the last requests are out before stop() returns
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
    }

    void wait() override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopped_; });
    }

private:
    awaitable<void> accept_loop() {
        std::size_t next = 0;
        for (;;) {
            auto& worker = pool_.worker(next);
            const std::size_t index = next;
            // With 3 workers the order is 0, 1, 2, 0. A failed accept also moves on to the next
            // worker.
            next = (next + 1) % pool_.size();
            auto [ec, socket] = co_await acceptor_.async_accept(worker, asio::as_tuple(asio::use_awaitable));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
                if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
                    // Nothing to accept with until descriptors free up: wait instead of spinning.
                    asio::steady_timer pause(accept_ctx_, kAcceptBackOff);
                    auto [wec] = co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                    // Closing the acceptor does not cancel this timer, so a stop() during the
                    // pause is noticed here, up to 100 ms later.
                    if (wec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
                }
                continue;  // go on with the next one
            }
            runtime::spawn_stoppable(worker.get_executor(), serve_(std::move(socket), index, access_log_));
        }
    }

    asio::io_context accept_ctx_{1};
    ServeConnection serve_;  // outlives the workers' pending work
    AccessLog access_log_;   // likewise
    runtime::WorkerPool pool_;
    tcp::acceptor acceptor_;
    tcp::endpoint address_;
    std::thread accept_thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

}  // namespace

errors::Result<std::unique_ptr<Listener>, std::string> listen_on(std::string_view host, std::uint16_t port,
                                                                 std::size_t workers, ServeConnection serve) {
    asio::io_context resolve_ctx;
    tcp::resolver resolver(resolve_ctx);
    beast::error_code ec;
    const auto results = resolver.resolve(std::string(host), std::to_string(port), tcp::resolver::numeric_service, ec);
    std::string error = ec ? ec.message() : "Could not bind to address";
    std::optional<tcp::acceptor> bound;
    if (!ec) {
        // The first address that opens, binds and listens wins; each step runs only if the ones
        // before it succeeded. When all fail, the caller gets the last one's error.
        for (const auto& entry : results) {
            tcp::acceptor acceptor(resolve_ctx);
            beast::error_code e;
            acceptor.open(entry.endpoint().protocol(), e);
            if (!e) acceptor.set_option(tcp::acceptor::reuse_address(true), e);
            if (!e) acceptor.bind(entry.endpoint(), e);
            if (!e) acceptor.listen(asio::socket_base::max_listen_connections, e);
            if (e) {
                error = e.message();
                continue;
            }
            bound.emplace(std::move(acceptor));
            break;
        }
    }
    if (!bound) return errors::err(std::move(error));
    return std::unique_ptr<Listener>(std::make_unique<ListenerImpl>(workers, std::move(serve), std::move(*bound)));
}

}  // namespace vadu_server::http
