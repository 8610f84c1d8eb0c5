#pragma once
// The listener: bound to an address, one accept thread hands each connection to a worker of
// the pool (one single-threaded io_context each, round robin), where `serve` runs it until it
// ends or the listener stops. The access log is the listener's, shared by its workers.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "errors/result.hpp"
#include "runtime/asio.hpp"
#include "vadu_server/http/access_log.hpp"

namespace vadu_server::http {

// Serves one accepted connection on the worker numbered `worker` (0 to workers - 1).
using ServeConnection =
    std::function<runtime::awaitable<void>(boost::asio::ip::tcp::socket socket, std::size_t worker, AccessLog& log)>;

class Listener {
public:
    virtual ~Listener() = default;
    virtual boost::asio::ip::tcp::endpoint address() const = 0;
    // Starts accepting; once.
    virtual void start() = 0;
    // Accepting stops; every connection on the workers is cancelled and unwinds; blocking jobs
    // still out are waited for; then the workers end and the access log is written out.
    // Thread-safe (not from a worker); more calls do nothing. The destructor stops too.
    virtual void stop() = 0;
    // Blocks until stop().
    virtual void wait() = 0;
};

// Binds (host, port) and listens, not yet accepting; the error is the bind error's text.
// `serve` is kept until the workers have ended.
errors::Result<std::unique_ptr<Listener>, std::string> listen_on(std::string_view host, std::uint16_t port,
                                                                 std::size_t workers, ServeConnection serve);

}  // namespace vadu_server::http
