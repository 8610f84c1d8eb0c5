// The agent WebSocket: the upgrade route, the frame reader and writer of one connection, and
// the session between the client and the connection's agent (the client's messages are read in
// agent_messages.cpp).

#include "api/agent_session.hpp"

#include "api/routes.hpp"
#include "api/server_error.hpp"

#include <sodium.h>

#include <deque>
#include <functional>
#include <random>
#include <span>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/notify.hpp"
#include "runtime/select.hpp"
#include "runtime/task.hpp"
#include "vadu_agent/agent_state.hpp"
#include "http/cors.hpp"
#include "api/agent_messages.hpp"
#include "http/ws_frame.hpp"
#include "registry.hpp"

namespace vadu_server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using asio::ip::tcp;
using runtime::awaitable;
using Clock = std::chrono::steady_clock;

namespace {

using ws::CloseReason;
using ws::Message;

constexpr std::size_t kIncomingQueue = 4;  // decoded frames waiting for the session
constexpr std::size_t kReadChunk = 16 * 1024;
// How long the end of a connection waits for the last frames to leave and for the client to
// close its side before the socket is closed.
constexpr auto kCloseLinger = std::chrono::seconds(2);
// States waiting while a frame is being written: a newer state pushes out the oldest waiting
// one, so that a client that reads slower than its agent publishes gets the newest states, not
// a backlog. (While the writer is idle nothing is pushed out: it takes the next one at once.)
constexpr std::size_t kStateBacklog = 8;
// The socket's own send buffer, kept small so that a ping never waits behind megabytes of
// states that a slow client has not read yet (the kernel doubles the value).
constexpr int kSendBuffer = 64 * 1024;

struct EndOfStream {};
using Incoming = std::variant<Message, ws::ProtocolError, EndOfStream>;

struct ControlFrame {
    std::string bytes;
    bool ping = false;
    bool close = false;  // the last frame of the connection
};

// What one connection's reader, writer and session share. All three run on the worker's
// single thread, so nothing here is locked.
struct Link {
    explicit Link(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;

    // When the client last showed that it is alive: the session's start and the arrival of
    // each ping or pong, stamped by the reader as the frame comes in, whatever the session is
    // busy with.
    Clock::time_point last_heartbeat = Clock::now();

    // The outgoing frames. Control frames (pings, pongs, the close frame) leave before any
    // waiting state; states leave in order, at most kStateBacklog of them waiting.
    std::deque<ControlFrame> control;
    std::deque<AgentSnapshot> states;
    bool ping_waiting = false;
    bool closing = false;                            // the close frame is queued: nothing follows
    bool writer_gone = false;                        // the writer has ended: nothing is sent any more
    std::optional<Clock::time_point> writing_since;  // a frame is being written since then
    runtime::Notify wake_writer;

    // Queues a control frame; false when it cannot go (closing, gone, or too many waiting:
    // a client that pings without reading gets no more pongs).
    bool queue_control(ControlFrame frame) {
        if (closing || writer_gone || control.size() >= WS_OUTGOING_FRAMES) return false;
        if (frame.ping) ping_waiting = true;
        if (frame.close) closing = true;
        control.push_back(std::move(frame));
        wake_writer.notify_all();
        return true;
    }

    // Queues a state; false once the writer has gone.
    bool queue_state(AgentSnapshot state) {
        if (closing || writer_gone) return false;
        states.push_back(std::move(state));
        while (writing_since && states.size() > kStateBacklog) states.pop_front();
        wake_writer.notify_all();
        return true;
    }
};

void log_ws(logging::Level level, std::string_view message) { logging::log(level, WS_LOG_TARGET, message); }

// The one reader of the socket: decodes frames in order and queues them for the session,
// waiting while the queue is full. Pings and pongs stamp the heartbeat as they arrive; pongs
// need nothing more and go no further. After a close frame, a protocol error or a session that
// has gone it only reads and drops bytes until the client closes (or the socket is closed),
// so that closing never resets the connection under the last frames.
awaitable<bool> read_frames(std::shared_ptr<Link> link, beast::flat_buffer buffer, runtime::MpscSender<Incoming> out) {
    ws::FrameDecoder decoder;
    bool forwarding = true;
    for (;;) {
        while (forwarding) {
            const auto data = buffer.data();
            const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
            std::size_t used = 0;
            ws::DecodeStep step = decoder.decode(bytes, used);
            if (std::holds_alternative<ws::NeedMore>(step)) break;
            buffer.consume(used);
            bool last = true;
            Incoming item{EndOfStream{}};
            if (auto* m = std::get_if<Message>(&step)) {
                if (m->kind == Message::Kind::Ping || m->kind == Message::Kind::Pong) {
                    link->last_heartbeat = Clock::now();
                    if (m->kind == Message::Kind::Pong) continue;
                }
                last = m->kind == Message::Kind::Close;
                item = std::move(*m);
            } else {
                item = std::move(std::get<ws::ProtocolError>(step));
            }
            std::optional<Incoming> refused = co_await out.send(std::move(item));
            if (refused || last) {
                forwarding = false;
                out = runtime::MpscSender<Incoming>{};
            }
        }
        if (!forwarding) buffer.clear();
        auto [ec, n] =
            co_await link->socket.async_read_some(buffer.prepare(kReadChunk), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (forwarding) {
                Incoming end{EndOfStream{}};
                co_await out.send(std::move(end));
            }
            co_return true;
        }
        buffer.commit(n);
    }
}

std::string state_text(const AgentState& state) {
    try {
        return agent_state_json(state);
    } catch (...) {
        errors::fatal("Could not serialize state");
    }
}

// The one writer of the socket: sends the waiting control frames first, then the oldest
// waiting state (written as JSON only now, so that a state pushed out is never written), and
// ends after the close frame or the first failed write.
awaitable<bool> write_frames(std::shared_ptr<Link> link) {
    for (;;) {
        if (link->control.empty() && link->states.empty()) {
            if (link->closing) break;
            const auto seen = link->wake_writer.epoch();
            co_await link->wake_writer.wait(seen);
            continue;
        }
        std::string bytes;
        bool last = false;
        if (!link->control.empty()) {
            ControlFrame frame = std::move(link->control.front());
            link->control.pop_front();
            if (frame.ping) link->ping_waiting = false;
            last = frame.close;
            bytes = std::move(frame.bytes);
        } else {
            AgentSnapshot state = std::move(link->states.front());
            link->states.pop_front();
            bytes = ws::encode_frame(ws::Opcode::Text, state_text(*state));
        }
        link->writing_since = Clock::now();
        auto [ec, n] =
            co_await asio::async_write(link->socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
        link->writing_since.reset();
        if (ec || last) break;
    }
    link->writer_gone = true;
    link->states.clear();
    link->control.clear();
    co_return true;
}

// The heartbeat timer as a source for select_ready: due at once, then every period.
class Ticker {
public:
    Ticker(const asio::any_io_executor& executor, Clock::duration period)
        : timer_(executor), period_(period), due_(Clock::now()) {}

    bool ready() const { return Clock::now() >= due_; }
    template <class Token>
    auto async_wait_ready(Token&& token) {
        timer_.expires_at(due_);
        return timer_.async_wait(std::forward<Token>(token));
    }
    void take() { due_ += period_; }

private:
    asio::steady_timer timer_;
    Clock::duration period_;
    Clock::time_point due_;
};

// Gets or starts the connection's agent; null when that fails.
using AgentStarter = std::function<std::shared_ptr<AgentHandle>()>;

// The session: runs until the client goes, breaks the protocol or stops its heartbeat, reads
// nothing of what is written to it for the client time-out, or the agent no longer takes
// commands; then queues the close frame and lets go of the agent. It never waits for the
// writer: states and control frames are queued and the writer takes them in its own time. The
// agent (and with it the connection's registry entry) is got only once the client has
// authenticated, at once when the server runs without a token.
awaitable<void> ws_session(std::shared_ptr<Link> link, runtime::MpscReceiver<Incoming> incoming,
                           AgentStarter start_agent, SharedAuthToken token, WsSettings settings) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<AgentHandle> agent;
    runtime::MpscSender<AgentCommand> commands;
    runtime::BroadcastReceiver<AgentSnapshot> states;
    bool authenticated = false;
    bool states_open = false;
    auto authenticate = [&] {
        authenticated = true;
        if (agent) return true;
        agent = start_agent();
        if (!agent) return false;
        commands = agent->commands;
        states = agent->state.resubscribe();
        states_open = true;
        return true;
    };
    bool running = token || authenticate();
    link->last_heartbeat = Clock::now();
    Ticker ticker(executor, settings.heartbeat_interval);
    std::mt19937_64 rng(std::random_device{}());
    std::optional<CloseReason> reason;

    while (running) {
        auto* state_source = states_open ? &states : nullptr;
        const std::size_t which = co_await runtime::select_ready(rng, &ticker, state_source, &incoming);
        if (which == 0) {
            ticker.take();
            if (Clock::now() - link->last_heartbeat > settings.client_timeout) {
                // A thread that was held up may have the client's pong waiting in its queue
                // behind this tick: the reader gets its turn before the heartbeat is judged.
                co_await asio::post(executor, asio::use_awaitable);
            }
            const auto now = Clock::now();
            if (now - link->last_heartbeat > settings.client_timeout) {
                log_ws(logging::Level::Info, "Client has not sent heartbeat in over " +
                                                 ws::short_duration(settings.client_timeout) + "; disconnecting");
                running = false;
                continue;
            }
            // A frame that has not left for the client time-out: the client reads nothing.
            if (link->writing_since && now - *link->writing_since > settings.client_timeout) {
                running = false;
                continue;
            }
            // One ping waits at most; a failed send is ignored.
            if (!link->ping_waiting) link->queue_control(ControlFrame{ws::encode_frame(ws::Opcode::Ping, {}), true});
            continue;
        }

        if (which == 1) {
            auto got = states.try_recv();
            if (auto* snapshot = std::get_if<AgentSnapshot>(&got)) {
                if (!authenticated) continue;  // nothing reaches a client before it authenticated
                running = link->queue_state(std::move(*snapshot));
            } else if (std::holds_alternative<runtime::Closed>(got)) {
                states_open = false;  // the agent has stopped: heartbeats and frames go on
            }
            // Lagged: the subscription goes on with the oldest state still held.
            continue;
        }

        auto taken = incoming.try_take();
        if (!taken) continue;
        if (!*taken || std::holds_alternative<EndOfStream>(**taken)) {
            running = false;
            continue;
        }
        if (auto* error = std::get_if<ws::ProtocolError>(&**taken)) {
            log_ws(logging::Level::Error, "Ws recieved error: " + error->text);
            running = false;
            continue;
        }
        Message& m = std::get<Message>(**taken);
        switch (m.kind) {
            case Message::Kind::Text: {
                auto message = ws::read_client_message(m.payload);
                sodium_memzero(m.payload.data(), m.payload.size());
                if (!message) {
                    log_ws(logging::Level::Warn, "Invalid request: " + message.error());
                } else if (auto* auth = std::get_if<ws::Authenticate>(&*message)) {
                    const bool matches = !token || token_text_matches(auth->token, *token);
                    sodium_memzero(auth->token.data(), auth->token.size());
                    if (!matches) {
                        authenticated = false;
                    } else if (!authenticate()) {
                        running = false;
                    }
                } else {
                    AgentCommand command = std::get<AgentCommand>(*message);
                    if (!authenticated) {
                        log_ws(logging::Level::Warn, "Unauthenticated request: " + ws::debug_text(command));
                    } else {
                        std::optional<AgentCommand> refused = co_await commands.send(std::move(command));
                        if (refused) {
                            log_ws(logging::Level::Error, "Unable to send commmand to agent");
                            running = false;
                        }
                    }
                }
                break;
            }
            case Message::Kind::Binary:
                log_ws(logging::Level::Warn, "No support for binary messages");
                break;
            case Message::Kind::Continuation:
                log_ws(logging::Level::Warn, "No support for continuation frames");
                break;
            case Message::Kind::Ping:
                // The reader has stamped the heartbeat; the pong goes out ahead of any state,
                // and is left out when it cannot go.
                link->queue_control(ControlFrame{ws::encode_frame(ws::Opcode::Pong, m.payload)});
                break;
            case Message::Kind::Pong:  // the reader keeps these to itself
                break;
            case Message::Kind::Close:
                reason = m.close;
                running = false;
                break;
        }
    }

    // Left out when the connection is already closed.
    link->queue_control(ControlFrame{ws::encode_close(reason), false, true});
}

// Waits for `task` for at most `limit`.
awaitable<void> join_within(runtime::Task<bool>& task, Clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, limit);
    auto race = task.join() || timer.async_wait(asio::use_awaitable);
    co_await std::move(race);
}

awaitable<void> serve_upgraded(beast::tcp_stream stream, beast::flat_buffer buffer, bh::request_header<> request,
                               AgentStarter start_agent, SharedAuthToken token, WsSettings settings,
                               std::string accept) {
    bh::response<bh::empty_body> switching{bh::status::switching_protocols, request.version()};
    switching.set(bh::field::upgrade, "websocket");
    switching.set(bh::field::connection, "Upgrade");
    switching.set(bh::field::sec_websocket_accept, accept);
    cors_decorate(request, switching.base());
    auto [ec, n] = co_await bh::async_write(stream, switching, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;

    auto executor = co_await asio::this_coro::executor;
    auto link = std::make_shared<Link>(stream.release_socket());
    beast::error_code sized;
    link->socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), sized);
    auto in = runtime::make_mpsc<Incoming>(kIncomingQueue);
    runtime::Task<bool> writer = runtime::spawn(executor, write_frames(link));
    runtime::Task<bool> reader = runtime::spawn(executor, read_frames(link, std::move(buffer), std::move(in.first)));

    auto session = ws_session(link, std::move(in.second), std::move(start_agent), std::move(token), settings);
    co_await std::move(session);
    link->closing = true;  // a writer with nothing left to send ends too
    link->wake_writer.notify_all();

    // The close frame leaves, then our side closes; the client's close (or its end of the
    // stream) is awaited for a short while before the socket goes.
    auto flushed = join_within(writer, kCloseLinger);
    co_await std::move(flushed);
    beast::error_code ignored;
    link->socket.shutdown(tcp::socket::shutdown_send, ignored);
    auto drained = join_within(reader, kCloseLinger);
    co_await std::move(drained);
    link->socket.close(ignored);
    if (writer.valid()) co_await writer.join();
    if (reader.valid()) co_await reader.join();
}

}  // namespace

awaitable<Reply> get_ws(RouteCall& call, RouteContext& ctx) {
    if (auto phrase = ws::check_upgrade(ctx.headers)) {
        Response refused = make_response(Status::bad_request);
        refused.reason(*phrase);
        co_return Reply{std::move(refused)};
    }
    const auto key = ctx.headers.find(bh::field::sec_websocket_key);
    std::string accept = ws::accept_key(std::string_view(key->value().data(), key->value().size()));
    SharedAuthToken token = ctx.app.token;
    const auto type = call.values.connection_type();
    std::string handle_str(call.values.handle_str());
    if (auto parsed = parse_connection_handle(type, handle_str); !parsed) {
        co_return Reply{server_error_response(ServerError::bus_handle(parsed.error()))};
    }
    // The session gets the agent once its client has authenticated; its end is the end of the
    // connection's hold on the agent.
    AgentStarter start_agent = [state = ctx.app.state, executor = ctx.executor, type,
                                handle_str = std::move(handle_str)]() -> std::shared_ptr<AgentHandle> {
        auto agent = get_or_start_agent(*state, executor, type, handle_str);
        return agent ? std::move(*agent) : nullptr;
    };

    UpgradeReply upgrade;
    // Called once.
    upgrade.take_over = [start_agent = std::move(start_agent), token = std::move(token), settings = ctx.app.ws,
                         accept = std::move(accept)](beast::tcp_stream stream, beast::flat_buffer buffer,
                                                     bh::request_header<> request) mutable {
        return serve_upgraded(std::move(stream), std::move(buffer), std::move(request), std::move(start_agent),
                              std::move(token), settings, std::move(accept));
    };
    co_return Reply{std::move(upgrade)};
}

}  // namespace vadu_server::http
