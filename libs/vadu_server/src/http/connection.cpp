#include "http/connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>
#include <tuple>
#include <utility>

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vadu_server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using asio::ip::tcp;
using runtime::awaitable;

namespace {

// A connection that begins no request for this long (after its start or the last answer) is
// closed without an answer.
constexpr auto kIdleTimeout = std::chrono::seconds(5);
// A body with no byte for this long ends its request with 408; an answer the client does not
// take for this long ends the connection.
constexpr auto kClientStall = std::chrono::seconds(5);
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kDrainLimit = JSON_BODY_LIMIT;  // bodies of routes that take none

}  // namespace

Connection::Connection(tcp::socket socket, Deadlines deadlines)
    : stream_(std::move(socket)), deadlines_(deadlines), read_timer_(stream_.get_executor()) {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
}

Connection::~Connection() { *alive_ = false; }

awaitable<bool> Connection::read_header(RequestParser& parser) {
    // Waits until the next request has begun (a byte of it is there); ends when the client
    // closed or began nothing for kIdleTimeout. Inline and on the socket itself (the stream's
    // own timer watches writes only): this is the path of every request.
    if (buffer_.size() == 0) {
        arm_read(Clock::now() + kIdleTimeout);
        auto [read_ec, n] = co_await stream_.socket().async_read_some(
            buffer_.prepare(beast::read_size(buffer_, kReadChunk)), asio::as_tuple(asio::use_awaitable));
        if (disarm_read(read_ec) || n == 0) co_return false;
        buffer_.commit(n);
    }
    // A header that has come in whole is parsed as it is, as the header read would parse it
    // first; the read and its due time only for the rest.
    beast::error_code ec;
    const std::size_t used = parser.put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == bh::error::need_more) ec = {};
    if (!ec && !parser.is_header_done()) {
        arm_read(Clock::now() + deadlines_.header);
        auto [read_ec, n] =
            co_await bh::async_read_header(stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable));
        ec = disarm_read(read_ec);
    }
    if (!ec) co_return true;
    const bool timed_out = ec == beast::error::timeout;
    if (timed_out || (ec != bh::error::end_of_stream && ec != asio::error::eof && ec != asio::error::connection_reset &&
                      ec != asio::error::operation_aborted)) {
        // Too slow: 408; not HTTP: a bare 400. Then close.
        Response bad = timed_out ? request_timed_out() : malformed_request();
        bad.keep_alive(false);
        stream_.expires_after(kClientStall);
        co_await bh::async_write(stream_, bad, asio::as_tuple(asio::use_awaitable));
        stream_.expires_never();
        unread_body_ = timed_out;
    }
    co_return false;
}

awaitable<void> Connection::close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (unread_body_) co_await linger();
}

// One read from the client, started by `start`, that is cancelled at `due`: it then ends
// with beast::error::timeout and the socket stays open for the answer. The socket's own
// timer (which closes the socket when it runs out) is not used for reads.
template <class Start>
awaitable<std::tuple<beast::error_code, std::size_t>> Connection::timed_read(Start start, Clock::time_point due) {
    if (Clock::now() >= due) co_return std::tuple<beast::error_code, std::size_t>{beast::error::timeout, 0};
    arm_read(due);
    auto [ec, n] = co_await start();
    co_return std::tuple<beast::error_code, std::size_t>{disarm_read(ec), n};
}

// The due time of the pending read. One timer per connection watches it: it is set again
// only when a due time comes before the one it waits for, so the reads of a busy
// connection (each due some seconds on) mostly leave it alone; when it runs out before the
// read's due time, it waits again for that.
void Connection::arm_read(Clock::time_point due) {
    read_due_ = due;
    if (!timer_waiting_ || timer_at_ > due) wait_for(due);
}

// The read's outcome: a read that the timer cancelled ends with beast::error::timeout.
beast::error_code Connection::disarm_read(beast::error_code ec) {
    read_due_ = Clock::time_point::max();
    if (read_timed_out_) {
        read_timed_out_ = false;
        ec = beast::error::timeout;
    }
    return ec;
}

void Connection::wait_for(Clock::time_point at) {
    timer_waiting_ = true;
    timer_at_ = at;
    read_timer_.expires_at(at);  // a wait set before ends with operation_aborted
    read_timer_.async_wait([this, alive = alive_](beast::error_code ec) {
        if (ec || !*alive) return;
        timer_waiting_ = false;
        if (read_due_ == Clock::time_point::max()) return;  // no read pending
        if (Clock::now() < read_due_) {
            wait_for(read_due_);
            return;
        }
        read_timed_out_ = true;
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
    });
}

// The due time of the next body read: no byte for kClientStall, or the whole body's time.
Clock::time_point Connection::body_read_due() const { return std::min(Clock::now() + kClientStall, body_due_); }

// What watches the client's end while a route waits: one read, whose completion either
// brings bytes (a pipelined request, kept for later) or says the client has gone.
struct Connection::Watch {
    explicit Watch(const asio::any_io_executor& ex) : done(ex, asio::steady_timer::time_point::max()) {}
    std::array<char, 4096> bytes{};
    std::size_t got = 0;
    bool pending = true;
    bool gone = false;
    asio::steady_timer done;  // cancelled once the read has completed
};

// The work of one race, shared by the work's task and the request.
template <class T>
struct Connection::Race {
    explicit Race(const asio::any_io_executor& ex) : ended(ex, asio::steady_timer::time_point::max()) {}
    std::optional<T> result;
    std::exception_ptr failure;
    bool finished = false;
    asio::cancellation_signal stop;  // cancels the work when the client has gone
    asio::steady_timer ended;        // cancelled once the work has ended
};

template <class T>
awaitable<void> Connection::run_into(awaitable<T> work, std::shared_ptr<Race<T>> race) {
    try {
        race->result.emplace(co_await std::move(work));
    } catch (...) {
        race->failure = std::current_exception();
    }
    race->finished = true;
    race->ended.cancel();
}

// Runs `work` until it ends, or until the client goes away (nullopt; `work` is cancelled
// at its next wait and dropped). The work starts at once on this thread; work that is
// done before its first wait (a fresh cached answer) never needs the watch.
template <class T>
awaitable<std::optional<T>> Connection::race_work(awaitable<T> work) {
    auto ex = co_await asio::this_coro::executor;
    auto race = std::make_shared<Race<T>>(ex);
    // The work runs as a task of its own: a stop of this connection reaches it through
    // the race, like the client's going away.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;  // stopping
    asio::cancellation_slot stopped = state.slot();
    if (stopped.is_connected()) {
        stopped.assign([race](asio::cancellation_type type) { race->stop.emit(type); });
    }
    asio::co_spawn(ex, run_into(std::move(work), race),
                   asio::bind_cancellation_slot(race->stop.slot(), [race](std::exception_ptr) {}));
    std::shared_ptr<Watch> watch;
    if (!race->finished) {
        watch = std::make_shared<Watch>(ex);
        stream_.socket().async_read_some(asio::buffer(watch->bytes),
                                         [watch, race](beast::error_code ec, std::size_t n) {
                                             watch->pending = false;
                                             if (!ec) {
                                                 watch->got = n;
                                             } else if (ec != asio::error::operation_aborted) {
                                                 watch->gone = true;
                                                 race->stop.emit(asio::cancellation_type::terminal);
                                             }
                                             watch->done.cancel();
                                         });
        // Not cancelled by the connection's stop itself: that reaches the work through the
        // race, and the work's end ends this wait (the work uses the caller's locals).
        if (!race->finished) {
            co_await race->ended.async_wait(
                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::as_tuple(asio::use_awaitable)));
        }
    }
    if (stopped.is_connected()) stopped.clear();
    if (watch) {
        if (watch->pending) {
            beast::error_code ec;
            stream_.socket().cancel(ec);
            co_await watch->done.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        if (watch->got > 0) {
            auto room = buffer_.prepare(watch->got);
            std::memcpy(room.data(), watch->bytes.data(), watch->got);
            buffer_.commit(watch->got);
        }
        if (watch->gone) co_return std::nullopt;
    }
    if (race->failure) std::rethrow_exception(race->failure);
    co_return std::move(race->result);
}

awaitable<std::optional<Reply>> Connection::race_client(awaitable<Reply> route) {
    auto racing = race_work(std::move(route));
    auto result = co_await std::move(racing);
    if (!result) {
        keep_alive_ = false;
        client_gone_ = true;
    }
    co_return result;
}

// Writes an answer: as much as the socket takes at once straight away (all of it, as a
// rule: answers are small), the rest with the stall limit.
awaitable<beast::error_code> Connection::write_response(Response& res) {
    bh::response_serializer<bh::string_body> sr{res};
    beast::error_code ec;
    bool blocked = false;
    while (!sr.is_done() && !blocked) {
        std::size_t sent = 0;
        sr.next(ec, [&](beast::error_code& error, const auto& buffers) {
            std::array<iovec, 16> parts;
            std::size_t count = 0;
            for (const asio::const_buffer b : beast::buffers_range_ref(buffers)) {
                if (count == parts.size()) break;
                parts[count].iov_base = const_cast<void*>(b.data());
                parts[count].iov_len = b.size();
                ++count;
            }
            msghdr message{};
            message.msg_iov = parts.data();
            message.msg_iovlen = count;
            const ssize_t n = ::sendmsg(stream_.socket().native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                sent = static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked = true;
            } else if (errno != EINTR) {
                error.assign(errno, boost::system::system_category());
            }
        });
        if (ec) co_return ec;
        if (sent > 0) sr.consume(sent);
    }
    if (sr.is_done()) co_return ec;
    stream_.expires_after(kClientStall);
    auto [wec, n] = co_await bh::async_write(stream_, sr, asio::as_tuple(asio::use_awaitable));
    stream_.expires_never();
    co_return wec;
}

awaitable<void> Connection::send_continue(unsigned version) {
    bh::response<bh::empty_body> cont{bh::status::continue_, version};
    stream_.expires_after(kClientStall);
    co_await bh::async_write(stream_, cont, asio::as_tuple(asio::use_awaitable));
    stream_.expires_never();
}

// After answering a request whose body stays unread, reads and drops what the client
// still sends for a short while, so that closing does not reset the connection under
// the answer before the client has read it.
awaitable<void> Connection::linger() {
    std::array<char, kReadChunk> scratch;
    std::size_t total = 0;
    stream_.expires_after(std::chrono::seconds(1));
    while (total < 4 * JSON_BODY_LIMIT) {
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        total += n;
    }
}

// Reads and drops a body nobody wants; past kDrainLimit the connection ends after the answer.
// True unless the body did not come in within its time.
awaitable<bool> Connection::drain(RequestParser& parser) {
    std::array<char, kReadChunk> scratch;
    std::size_t total = 0;
    body_due_ = Clock::now() + deadlines_.body;
    while (!parser.is_done()) {
        parser.get().body().data = scratch.data();
        parser.get().body().size = scratch.size();
        auto reading = timed_read(
            [&] { return bh::async_read_some(stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable)); },
            body_read_due());
        auto [ec, n] = co_await std::move(reading);
        if (ec == bh::error::need_buffer) ec = {};
        if (ec) {
            keep_alive_ = false;
            if (ec == beast::error::timeout) {
                unread_body_ = true;
                co_return false;
            }
            co_return true;
        }
        total += scratch.size() - parser.get().body().size;
        if (total > kDrainLimit) {
            keep_alive_ = false;
            unread_body_ = true;
            co_return true;
        }
    }
    co_return true;
}

// The body stage of the pipeline over the socket.
awaitable<BodyOutcome> Connection::read_body(RequestParser& parser, const BodyRules& rules, bool expect_continue) {
    BodyStage stage(rules, parser);
    if (auto refused = stage.refusal()) co_return std::move(*refused);
    if (body_follows(parser) && expect_continue) co_await send_continue(parser.get().version());
    body_due_ = Clock::now() + deadlines_.body;
    while (!parser.is_done()) {
        stage.prepare(parser);
        auto reading = timed_read(
            [&] { return bh::async_read_some(stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable)); },
            body_read_due());
        auto [ec, n] = co_await std::move(reading);
        if (ec == beast::error::timeout) co_return BodyOutcome{request_timed_out(), true};
        if (auto out = stage.take(parser, ec)) co_return std::move(*out);
    }
    co_return stage.finish(parser);
}

// A chunked body from the reply's source; false when the connection cannot go on.
awaitable<bool> Connection::write_stream(StreamReply& reply, std::uint64_t& bytes) {
    bh::response<bh::empty_body> head{std::move(reply.head)};
    head.chunked(true);
    head.keep_alive(keep_alive_);
    bh::response_serializer<bh::empty_body> sr{head};
    stream_.expires_after(kClientStall);
    auto [ec, n] = co_await bh::async_write_header(stream_, sr, asio::as_tuple(asio::use_awaitable));
    stream_.expires_never();
    if (ec) co_return false;
    for (;;) {
        auto next = co_await race_work(reply.next());
        if (!next) co_return false;  // the client went away: the stream is dropped
        auto& part = *next;
        if (!part) break;
        if (part->empty()) continue;
        bytes += part->size();
        stream_.expires_after(kClientStall);
        auto [wec, wn] = co_await asio::async_write(stream_, bh::make_chunk(asio::buffer(*part)),
                                                    asio::as_tuple(asio::use_awaitable));
        stream_.expires_never();
        if (wec) co_return false;
    }
    stream_.expires_after(kClientStall);
    auto [lec, ln] = co_await asio::async_write(stream_, bh::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    stream_.expires_never();
    co_return !lec;
}

awaitable<void> Connection::hand_over(UpgradeReply& upgrade, RequestHeader header) {
    auto taken_over = upgrade.take_over(std::move(stream_), std::move(buffer_), std::move(header));
    co_await std::move(taken_over);
}

}  // namespace vadu_server::http
