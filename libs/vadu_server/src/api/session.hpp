#pragma once
// One accepted connection, on its worker: requests read, routed and answered in turn until the
// connection ends (see server.hpp for the times a client has).

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/asio.hpp"
#include "vadu_server/http/access_log.hpp"
#include "api/app.hpp"

namespace vadu_server::http {

using Clock = std::chrono::steady_clock;

// The time for a whole request header, counted from its first byte, and for a whole body,
// counted from the end of its header.
struct Deadlines {
    Clock::duration header;
    Clock::duration body;
};

// Serves the connection from its first byte to its end; the server's stop cancels it.
runtime::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, const App& app, AccessLog& access_log,
                                          Deadlines deadlines);

}  // namespace vadu_server::http
