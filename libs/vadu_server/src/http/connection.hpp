#pragma once
// One accepted connection's socket, on its worker: the reads of requests with their times, the
// writes of answers, and the watch on the client's end while a route runs. The session
// (session.hpp) drives it one request after the other (see server.hpp for the times a client
// has).

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "runtime/asio.hpp"
#include "http/body.hpp"
#include "http/pipeline.hpp"
#include "http/reply.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

using Clock = std::chrono::steady_clock;

// The time for a whole request header, counted from its first byte, and for a whole body,
// counted from the end of its header.
struct Deadlines {
    Clock::duration header;
    Clock::duration body;
};

class Connection {
public:
    Connection(boost::asio::ip::tcp::socket socket, Deadlines deadlines);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Waits until the next request has begun and reads its header into `parser`. False when the
    // connection is to end: the client closed or began nothing for a while (nothing is sent),
    // or the header was too slow (408) or no HTTP (a bare 400).
    runtime::awaitable<bool> read_header(RequestParser& parser);

    // The "100 Continue" a client waits for before it sends its body.
    runtime::awaitable<void> send_continue(unsigned version);
    // Reads and drops a body nobody wants; past its limit the connection ends after the answer.
    // True unless the body did not come in within its time.
    runtime::awaitable<bool> drain(RequestParser& parser);
    // The body stage of the pipeline over the socket.
    runtime::awaitable<BodyOutcome> read_body(RequestParser& parser, const BodyRules& rules, bool expect_continue);

    // Runs a route until it ends, or until the client goes away (nullopt; the route is
    // cancelled at its next wait and dropped, and the connection ends without an answer).
    runtime::awaitable<std::optional<Reply>> race_client(runtime::awaitable<Reply> route);

    // Writes a complete answer.
    runtime::awaitable<boost::beast::error_code> write_response(Response& res);
    // A chunked body from the reply's source; false when the connection cannot go on.
    // `bytes` counts the body bytes sent.
    runtime::awaitable<bool> write_stream(StreamReply& reply, std::uint64_t& bytes);
    // Hands the stream, the bytes read past the header and the header to the upgrade, which
    // owns the connection from then on.
    runtime::awaitable<void> hand_over(UpgradeReply& upgrade, RequestHeader header);

    // Ends the connection: no more sending; a client still sending a body nobody read is read
    // for a short while more, so that its answer is not lost under a reset.
    runtime::awaitable<void> close();

    // The client's address as text (empty when unknown).
    const std::string& peer() const noexcept { return peer_; }
    // Whether the connection carries another request after this one's answer.
    bool keep_alive() const noexcept { return keep_alive_; }
    void keep_alive(bool on) noexcept { keep_alive_ = on; }
    // The client closed its end while a route ran.
    bool client_gone() const noexcept { return client_gone_; }
    // The connection ends with request bytes still unread.
    void leave_body_unread() noexcept { unread_body_ = true; }

private:
    template <class Start>
    runtime::awaitable<std::tuple<boost::beast::error_code, std::size_t>> timed_read(Start start,
                                                                                     Clock::time_point due);
    void arm_read(Clock::time_point due);
    boost::beast::error_code disarm_read(boost::beast::error_code ec);
    void wait_for(Clock::time_point at);
    Clock::time_point body_read_due() const;

    struct Watch;
    template <class T>
    struct Race;
    template <class T>
    static runtime::awaitable<void> run_into(runtime::awaitable<T> work, std::shared_ptr<Race<T>> race);
    template <class T>
    runtime::awaitable<std::optional<T>> race_work(runtime::awaitable<T> work);

    runtime::awaitable<void> linger();

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    Deadlines deadlines_;
    boost::asio::steady_timer read_timer_;                        // watches the due time of the pending read
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once the connection has gone
    Clock::time_point read_due_ = Clock::time_point::max();       // max while no read is pending
    Clock::time_point timer_at_{};
    bool timer_waiting_ = false;
    bool read_timed_out_ = false;
    Clock::time_point body_due_{};
    std::string peer_;
    bool keep_alive_ = true;
    bool client_gone_ = false;
    bool unread_body_ = false;
};

}  // namespace vadu_server::http
