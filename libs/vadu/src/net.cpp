// The gateway connection: connect and greeting, the bus handle, sequence numbers, the exchange
// of one request for its reply, and the general message "27".
#include "vadu/net.hpp"

#include <array>

#include <boost/system/system_error.hpp>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "vadu/bus_protocol.hpp"

namespace vadu {
namespace {

namespace asio = runtime::asio;
using asio::ip::tcp;
using runtime::error_code;

constexpr std::string_view kNetLog = "vadu::net";
constexpr std::string_view kTimeout = "Timeout when recieving VADU Net response";
constexpr std::array<std::uint8_t, 4> kGreeting = {'V', 'A', 'D', 'U'};

// The outcome of one socket operation run against a deadline.
struct IoOutcome {
    error_code ec;
    // May be above zero although ec is set, for instance when a write broke off half way.
    std::size_t n = 0;
    bool timed_out = false;  // the deadline cut the operation short
};

// Cancels the stream's pending operations when the deadline passes while it is armed. The
// timer's handler holds only weak and shared state of its own, so it may run after the guard,
// or the stream, is gone.
class DeadlineGuard {
public:
    // Lives in the frame of the coroutine that awaits the operation, and must be created before
    // the operation starts. When the deadline passes, the pending operation ends with
    // operation_aborted, and fired() tells finish() why.
    DeadlineGuard(const std::shared_ptr<NetStream>& stream, NetClock::time_point deadline)
        : state_(std::make_shared<State>()), timer_(stream->socket.get_executor(), deadline) {
        state_->stream = stream;
        timer_.async_wait([state = state_](const error_code& ec) {
            // ec is set when the destructor cancelled the timer in time. If the timer had already
            // expired, its queued handler can no longer be cancelled; armed then keeps it from
            // aborting the next operation on the same socket.
            if (ec || !state->armed) return;
            // Set before the cancel, so that the aborted operation finds it when it resumes.
            state->fired = true;
            if (auto s = state->stream.lock()) {
                error_code ignored;
                s->socket.cancel(ignored);
            }
        });
    }
    ~DeadlineGuard() {
        state_->armed = false;
        timer_.cancel();
    }
    DeadlineGuard(const DeadlineGuard&) = delete;
    DeadlineGuard& operator=(const DeadlineGuard&) = delete;

    bool fired() const noexcept { return state_->fired; }

private:
    struct State {
        bool armed = true;
        bool fired = false;
        // Weak, so that a waiting timer does not keep a dropped stream alive.
        std::weak_ptr<NetStream> stream;
    };
    std::shared_ptr<State> state_;
    asio::steady_timer timer_;
};

// An operation aborted without the deadline: the job itself is being abandoned. It unwinds
// rather than answering its task with an error.
IoOutcome finish(const error_code& ec, std::size_t n, const DeadlineGuard& guard) {
    if (ec == asio::error::operation_aborted && !guard.fired()) throw boost::system::system_error(ec);
    // An operation that succeeded just as the deadline passed counts as a success; any error after
    // the deadline has fired counts as a time-out.
    return IoOutcome{ec, n, ec && guard.fired()};
}

runtime::awaitable<IoOutcome> timed_connect(std::shared_ptr<NetStream> s, tcp::endpoint to,
                                            NetClock::time_point deadline) {
    DeadlineGuard guard(s, deadline);
    // as_tuple hands the error back as a value where use_awaitable alone would throw. The stream
    // is held by value, so it outlives the wait.
    auto [ec] = co_await s->socket.async_connect(to, asio::as_tuple(asio::use_awaitable));
    co_return finish(ec, 0, guard);
}

// msg is only referenced, so the caller must keep it unchanged until the write has ended.
runtime::awaitable<IoOutcome> timed_write(std::shared_ptr<NetStream> s, const Bytes& msg,
                                          NetClock::time_point deadline) {
    DeadlineGuard guard(s, deadline);
    auto [ec, n] = co_await asio::async_write(s->socket, asio::buffer(msg), asio::as_tuple(asio::use_awaitable));
    co_return finish(ec, n, guard);
}

// Reads what is there (at least one byte) into the stream's buffer.
runtime::awaitable<IoOutcome> timed_fill(std::shared_ptr<NetStream> s, NetClock::time_point deadline) {
    // The buffer is emptied only once every byte has been consumed; otherwise new bytes go behind
    // the unread ones.
    if (s->pending_pos == s->pending.size()) {
        s->pending.clear();
        s->pending_pos = 0;
    }
    std::array<std::uint8_t, 512> chunk;
    DeadlineGuard guard(s, deadline);
    auto [ec, n] = co_await s->socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    // Stored before finish() is called, so bytes that arrived are not lost when it throws or
    // reports an error.
    if (n > 0) s->pending.insert(s->pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    co_return finish(ec, n, guard);
}

// The kind of a failed network step: NetworkError with the warning after a time-out, the
// mapped I/O kind otherwise.
BusError step_error(const IoOutcome& o) {
    if (o.timed_out) {
        logging::log(logging::Level::Warn, kNetLog, kTimeout);
        return BusError::NetworkError;
    }
    return from_io_error(o.ec);
}

BusError timeout_error() {
    logging::log(logging::Level::Warn, kNetLog, kTimeout);
    return BusError::NetworkError;
}

// Relies on pending_pos never passing the size of pending; the unsigned difference would wrap.
std::size_t buffered(const NetStream& s) noexcept { return s.pending.size() - s.pending_pos; }

// One reply byte, from the buffer or the stream, which must come before `deadline`.
runtime::awaitable<BusResult<std::uint8_t>> read_reply_byte(std::shared_ptr<NetStream> s,
                                                            NetClock::time_point deadline) {
    // Bytes already buffered are handed out even after the deadline; the clock is consulted only
    // when a read is needed.
    while (buffered(*s) == 0) {
        if (NetClock::now() >= deadline) co_return errors::err(timeout_error());
        auto o = co_await timed_fill(s, deadline);
        // Tested before the error, so a byte that came along with one is still delivered.
        if (o.n > 0) break;
        if (o.ec) co_return errors::err(step_error(o));
    }
    co_return s->pending[s->pending_pos++];
}

runtime::awaitable<BusResult<void>> write_msg(std::shared_ptr<NetStream> s, const Bytes& msg) {
    // Each write gets a full NET_TIMEOUT of its own, so a retry in send_msg starts a new one.
    auto o = co_await timed_write(s, msg, NetClock::now() + NET_TIMEOUT);
    if (o.ec) co_return errors::err(step_error(o));
    co_return BusResult<void>{};
}

void close_stream(NetStream& s) {
    error_code ignored;
    s.socket.close(ignored);
}

}  // namespace

// Does no I/O: the connection is made by the first message, in prepare_msg.
NetConnection new_net_connection(tcp::endpoint socket_addr) {
    NetConnection c;
    c.socket_addr = socket_addr;
    return c;
}

runtime::awaitable<BusResult<void>> connect_gateway(NetConnection& conn) {
    // A handle belongs to the connection it was opened on. It is dropped even if connecting then
    // fails, whereas conn.stream is replaced only after a good greeting.
    conn.bus_handle.reset();
    auto executor = co_await asio::this_coro::executor;
    auto fresh = std::make_shared<NetStream>(tcp::socket(executor));

    auto connected = co_await timed_connect(fresh, conn.socket_addr, NetClock::now() + NET_TIMEOUT);
    if (connected.ec) {
        close_stream(*fresh);
        co_return errors::err(step_error(connected));
    }
    error_code ec;
    // Turns off Nagle's algorithm, so that a small request goes out at once and is not held back
    // to be merged with later data.
    fresh->socket.set_option(tcp::no_delay(true), ec);
    if (ec) {
        close_stream(*fresh);
        co_return errors::err(from_io_error(ec));
    }

    // The gateway speaks first: exactly four bytes within a fresh 2 s.
    const auto deadline = NetClock::now() + NET_TIMEOUT;
    while (buffered(*fresh) < kGreeting.size()) {
        auto o = co_await timed_fill(fresh, deadline);
        if (o.ec) {
            close_stream(*fresh);
            co_return errors::err(step_error(o));
        }
    }
    const bool greeted = std::equal(kGreeting.begin(), kGreeting.end(), fresh->pending.begin());
    // Bytes that arrived behind the greeting stay buffered for the first reply.
    fresh->pending_pos = kGreeting.size();
    if (!greeted) {
        close_stream(*fresh);
        co_return errors::err(BusError::VaduNetError);
    }
    // The old socket is closed only here, when its replacement is ready.
    if (conn.stream) close_stream(*conn.stream);
    conn.stream = std::move(fresh);
    co_return BusResult<void>{};
}

runtime::awaitable<BusResult<void>> open_bus(NetConnection& conn) {
    // send_msg calls prepare_msg, which can call open_bus again. The nesting ends only because
    // OpenBus can be built while bus_handle is empty.
    auto raw = co_await send_msg(conn, net_request::OpenBus{});
    if (!raw) co_return errors::err(raw.error());
    auto reply = parse_reply<net_reply::OpenBus>(*raw);
    if (!reply) co_return errors::err(BusError::VaduNetError);
    conn.bus_handle = reply->bus_handle;
    co_return BusResult<void>{};
}

runtime::awaitable<BusResult<Bytes>> prepare_msg(NetConnection& conn, const NetRequest& req) {
    if (!conn.stream) {
        auto c = co_await connect_gateway(conn);
        if (!c) co_return errors::err(c.error());
    }
    ++conn.seq;
    // A failure to build is taken to mean one thing, a missing bus handle, and is answered by
    // opening the bus.
    auto built = build_msg(req, conn.bus_handle, conn.seq);
    if (built) co_return std::move(built).value();
    // The number just taken is never sent: "01" goes first, with the next one.
    auto opened = co_await open_bus(conn);
    if (!opened) co_return errors::err(opened.error());
    // open_bus used a number as well. From seq 7, 8 is taken and dropped, 9 goes out with OpenBus
    // and 10 with the request.
    ++conn.seq;
    auto rebuilt = build_msg(req, conn.bus_handle, conn.seq);
    if (!rebuilt) errors::fatal("Bus handle cannot be missing, we just set it");
    co_return std::move(rebuilt).value();
}

// Only a failed write is repeated, and only once; an error while reading goes straight to the
// caller. A reply that arrives after its request timed out can still be in the stream, and the
// next call skips it by its sequence number.
runtime::awaitable<BusResult<Bytes>> send_msg(NetConnection& conn, const NetRequest& req) {
    auto msg = co_await prepare_msg(conn, req);
    if (!msg) co_return errors::err(msg.error());
    if (!conn.stream) errors::fatal("prepare_msg ensures we have connection");

    auto written = co_await write_msg(conn.stream, *msg);
    if (!written) {
        // Whatever the reason: one fresh connection, a new number, one more write.
        auto c = co_await connect_gateway(conn);
        if (!c) co_return errors::err(c.error());
        // The first message cannot be sent again as it is: connect_gateway cleared the handle it
        // may carry, so the bus may have to be opened anew before the request is rebuilt.
        msg = co_await prepare_msg(conn, req);
        if (!msg) co_return errors::err(msg.error());
        if (!conn.stream) errors::fatal("prepare_msg ensures we have connection");
        written = co_await write_msg(conn.stream, *msg);
        if (!written) co_return errors::err(written.error());
    }

    // One deadline for the whole reply, stale replies included.
    const auto deadline = NetClock::now() + NET_TIMEOUT;
    // A hold of its own keeps the socket object alive while waiting, even if disconnect_net resets
    // conn.stream meanwhile.
    auto stream = conn.stream;
    // Created after the last prepare_msg, so conn.seq is the number that was really sent.
    ReplyReader reader(conn.seq, reply_field_count(req));
    for (;;) {
        auto b = co_await read_reply_byte(stream, deadline);
        if (!b) co_return errors::err(b.error());
        switch (reader.feed(*b)) {
            case ReplyReader::Step::More:
                break;
            case ReplyReader::Step::Complete:
                co_return reader.reply();
            case ReplyReader::Step::Stale:
                logging::logf(logging::Level::Warn, kNetLog,
                              "Got response to VADU Net msg: {} when recieving response to {}", reader.stale_seq(),
                              conn.seq);
                // Reading goes on for the wanted reply, within what is left of the same deadline.
                break;
            case ReplyReader::Step::StrayStart:
                logging::logf(logging::Level::Warn, kNetLog, "Got another response when reading response to msg: {}",
                              conn.seq);
                co_return errors::err(BusError::VaduNetError);
            case ReplyReader::Step::BadSeq:
            case ReplyReader::Step::TooLong:
                co_return errors::err(BusError::VaduNetError);
        }
    }
}

// Leaves seq as it is, so numbering continues over a reconnect. The next message connects and
// opens the bus again; a second call finds nothing to close.
void disconnect_net(NetConnection& conn) {
    conn.bus_handle.reset();
    if (conn.stream) {
        close_stream(*conn.stream);
        conn.stream.reset();
    }
}

void NetConnection::disconnect() noexcept { disconnect_net(*this); }

runtime::awaitable<BusResult<Bytes>> NetConnection::carry_frame(Bytes frame, bool no_reply) {
    // Passes the awaitable on without awaiting it. The frame moves into the new coroutine, but the
    // connection is only referenced and must outlive it.
    return send_general_msg(*this, std::move(frame), no_reply);
}

runtime::awaitable<BusResult<Bytes>> send_general_msg(NetConnection& conn, Bytes frame, bool no_reply) {
    logging::logf(logging::Level::Trace, kNetLog, "Sending VADU Net gen msg: {}", debug_bytes_hex(frame));
    // Moves the frame away, so the trace above has to come first. req stays in this coroutine's
    // frame, since send_msg only refers to it.
    const NetRequest req =
        net_request::GeneralMessage{no_reply ? GEN_MSG_NO_REPLY : GEN_MSG_REPLY_WANTED, std::move(frame)};
    // The gateway's own answer is awaited even with no_reply, and its flags are tested just the
    // same.
    auto raw = co_await send_msg(conn, req);
    if (!raw) co_return errors::err(raw.error());
    auto reply = parse_reply<net_reply::GeneralMessage>(*raw);
    if (!reply) {
        logging::logf(logging::Level::Error, kNetLog, "Unable to parse VADU Net gen msg response: {}",
                      debug_bytes_hex(*raw));
        co_return errors::err(BusError::VaduNetError);
    }
    // The gateway's findings, tested in this order; bits 4 to 7 are not looked at.
    constexpr std::array<std::pair<std::uint8_t, BusError>, 4> kFlags = {{
        {0x01, BusError::Silent},
        {0x02, BusError::BusShorted},
        {0x04, BusError::DoubleAddressing},
        {0x08, BusError::FailedSending},
    }};
    for (auto [bit, kind] : kFlags) {
        // The first match wins: flags 0x06 give BusShorted and not DoubleAddressing, while 0x10
        // alone passes as success.
        if (reply->flags & bit) {
            logging::logf(logging::Level::Trace, kNetLog, "Recieved error: {}", fmt_bus_error(kind));
            co_return errors::err(kind);
        }
    }
    logging::logf(logging::Level::Trace, kNetLog, "Recieved VADU reply: {}", debug_bytes_hex(reply->frame));
    // Handed on as parsed; the checksum and escapes of the frame are the business of decode_reply.
    co_return std::move(reply->frame);
}

}  // namespace vadu
