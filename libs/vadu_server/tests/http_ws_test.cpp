// The agent WebSocket end to end: real upgrades and frames over loopback against the
// in-process server. The agent is either the real one walking the simulated bus, or one the
// test scripts (its command queue and state broadcast held by the test) where a state or the
// agent's end has to come at a chosen moment.

#include <ostream>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "http_ws_client.hpp"
#include "logging/log.hpp"
#include "registry_state.hpp"
#include "text/base64.hpp"
#include "vadu_agent/agent.hpp"
#include "vadu_agent/agent_state.hpp"
#include "api/agent_messages.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

namespace {

using namespace http_test;
using namespace std::chrono_literals;
using logging::LogCapture;
using nlohmann::json;
using ws_client::Client;
using ws_client::Frame;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWsTarget = "vadu_server::ws";

std::string status_line(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// A server of its own with a registry the test can reach into, and optionally a quick heartbeat.
struct OwnServer {
    std::shared_ptr<vadu_server::State> state = vadu_server::make_state();
    std::unique_ptr<TestServer> server;

    explicit OwnServer(vadu_server::http::SharedAuthToken token, std::optional<vadu_server::http::WsSettings> ws = {}) {
        vadu_server::http::ServerOptions options;
        options.state = state;
        if (ws) options.customize = [ws](vadu_server::http::App& app) { app.ws = *ws; };
        server = start_test_server(std::move(token), std::move(options));
    }
    std::uint16_t port() const { return server->port; }
    const std::string& token() const { return server->token_text; }
};

// An agent whose queue and broadcast the test holds, registered for a serial handle.
struct ScriptedAgent {
    runtime::MpscReceiver<vadu_server::AgentCommand> commands;
    runtime::BroadcastSender<vadu_server::AgentSnapshot> states;
    std::shared_ptr<vadu_server::AgentHandle> handle;
    std::string target;

    ScriptedAgent(vadu_server::State& registry, const std::string& port_name) {
        auto [command_tx, command_rx] =
            runtime::make_mpsc<vadu_server::AgentCommand>(vadu_server::AGENT_COMMAND_CAPACITY);
        auto [state_tx, state_rx] =
            runtime::make_broadcast<vadu_server::AgentSnapshot>(vadu_server::AGENT_STATE_CAPACITY);
        commands = std::move(command_rx);
        states = std::move(state_tx);
        handle = std::make_shared<vadu_server::AgentHandle>(
            vadu_server::AgentHandle{std::move(command_tx), std::move(state_rx)});
        auto key = vadu_server::parse_connection_handle(vadu_server::ConnectionType::Serial, port_name);
        registry.agents.write([&](auto& m) { m[*key] = handle; });
        target = "/serial/" + port_name + "/agent";
    }

    // Publishes a state with `active` and no modules; its JSON as the session sends it.
    std::string publish(bool active) {
        auto s = std::make_shared<vadu_server::AgentState>();
        s->active = active;
        const std::string text = vadu_server::agent_state_json(*s);
        states.send(vadu_server::AgentSnapshot(std::move(s)));
        return text;
    }

    std::vector<vadu_server::AgentCommand> take_commands() {
        std::vector<vadu_server::AgentCommand> out;
        while (auto item = commands.try_take()) {
            if (!*item) break;
            out.push_back(**item);
        }
        return out;
    }
};

std::vector<std::string> texts(const std::vector<Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) {
        if (f.opcode == ws_client::Text) out.push_back(f.payload);
    }
    return out;
}

// The next `n` text frames (pings and pongs skipped).
std::vector<std::string> collect_texts(Client& c, std::size_t n, Clock::duration within = 5s) {
    std::vector<std::string> out;
    const auto deadline = Clock::now() + within;
    while (out.size() < n && Clock::now() < deadline) {
        auto f = c.next_data(deadline - Clock::now());
        if (!f) break;
        if (f->opcode == ws_client::Text) out.push_back(f->payload);
    }
    return out;
}

bool any_log_contains(const LogCapture& capture, std::string_view needle) {
    for (const auto& e : capture.entries()) {
        if (e.message.find(needle) != std::string::npos) return true;
    }
    return false;
}

// --- The upgrade ------------------------------------------------------------------------------

TEST(HttpWs, UpgradeIsCheckedInOrderBeforeTheHandle) {
    const auto& s = guarded_server();
    const std::string upgrade = "Upgrade: websocket\r\n";
    const std::string connection = "Connection: keep-alive, Upgrade\r\n";
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    const std::string key = "Sec-WebSocket-Key: " + std::string(ws_client::SAMPLE_KEY) + "\r\n";
    struct Case {
        std::string target;
        std::string headers;
        std::string status;
    };
    const Case cases[] = {
        {"/serial/COM3:1234/agent", "", "HTTP/1.1 400 No WebSocket Upgrade header found"},
        {"/serial/COM3/agent", "Upgrade: h2c\r\n" + connection + version + key,
         "HTTP/1.1 400 No WebSocket Upgrade header found"},
        {"/serial/COM3:1234/agent", upgrade, "HTTP/1.1 400 No Connection upgrade"},
        {"/serial/COM3/agent", upgrade + "Connection: close\r\n" + version + key, "HTTP/1.1 400 No Connection upgrade"},
        {"/serial/COM3/agent", upgrade + connection + key, "HTTP/1.1 400 WebSocket version header is required"},
        {"/serial/COM3/agent", upgrade + connection + "Sec-WebSocket-Version: 8\r\n" + key,
         "HTTP/1.1 400 Unsupported WebSocket version"},
        {"/serial/COM3/agent", upgrade + connection + version, "HTTP/1.1 400 Handshake error"},
        {"/serial/COM3/agent", upgrade + connection + version + "Sec-WebSocket-Key: c2hvcnQ=\r\n",
         "HTTP/1.1 400 Handshake error"},
        {"/serial/COM3:1234/agent", upgrade + connection + version + key, "HTTP/1.1 404 Not Found"},
        {"/SERIAL/COM3/agent", upgrade + connection + version + key, "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        Client conn(s.port);
        const std::string got =
            conn.request_raw("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(status_line(got), c.status) << c.target << "\n" << c.headers;
    }
    // The bad handle's answer is the handle error as a JSON string, the bad connection type's
    // the path value's text.
    auto bad_handle = request(s.port, "GET", "/serial/COM3:1234/agent",
                              {{"Upgrade", "websocket"},
                               {"Connection", "Upgrade"},
                               {"Sec-WebSocket-Version", "13"},
                               {"Sec-WebSocket-Key", std::string(ws_client::SAMPLE_KEY)}});
    EXPECT_EQ(bad_handle.status, 404u);
    EXPECT_EQ(bad_handle.header("content-type"), "application/json");
    EXPECT_EQ(bad_handle.body, "\"Invalid baudrate. Must be 300..38400.\"");
    auto refused = request(s.port, "GET", "/serial/COM3/agent");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_TRUE(refused.body.empty());
}

TEST(HttpWs, UpgradeNegotiatesNothingAndPingsAtOnce) {
    const auto& s = guarded_server();
    Client c(s.port);
    const std::string head = c.upgrade("/serial/COM40/agent",
                                       "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                                       "Sec-WebSocket-Protocol: chat\r\n");
    EXPECT_EQ(status_line(head), "HTTP/1.1 101 Switching Protocols");
    EXPECT_NE(head.find("Upgrade: websocket\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: Upgrade\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: " + std::string(ws_client::SAMPLE_ACCEPT) + "\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Sec-WebSocket-Extensions"), std::string::npos) << head;
    EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos) << head;
    // The first heartbeat tick comes at once: a ping with an empty payload.
    auto first = c.read_frame(2s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->opcode, ws_client::Ping);
    EXPECT_TRUE(first->payload.empty());
}

TEST(HttpWs, PingIsAnsweredWithItsPayloadAndCloseIsEchoed) {
    const auto& s = guarded_server();
    struct Case {
        std::string close_payload;  // what the client's close frame carries
    };
    const Case cases[] = {{ws_client::close_payload(1000, "bye")}, {ws_client::close_payload(4001, "")}, {""}};
    for (const auto& cs : cases) {
        Client c(s.port);
        ASSERT_TRUE(c.open("/serial/COM41/agent"));
        c.send(ws_client::Ping, "abc\x01");
        std::optional<Frame> pong;
        while (auto f = c.read_frame(2s)) {
            if (f->opcode == ws_client::Pong) {
                pong = f;
                break;
            }
        }
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->payload, "abc\x01");
        c.send(ws_client::Close, cs.close_payload);
        auto echo = c.next_data(2s);
        ASSERT_TRUE(echo);
        EXPECT_EQ(echo->opcode, ws_client::Close);
        EXPECT_EQ(echo->payload, cs.close_payload);
        EXPECT_TRUE(c.closed_within(3s));
    }
}

// --- Scripted agent: authentication, states, commands ---------------------------------------------

// The session takes states and client frames in random order among those ready, so a state
// and a pong may overtake each other; states among themselves keep their order. A state that
// was dropped therefore shows as a later state arriving first.
TEST(HttpWs, StatesAndCommandsOnlyWhileAuthenticated) {
    OwnServer s(vadu_server::http::random_auth_token());
    ScriptedAgent agent(*s.state, "SCRIPTED1");
    LogCapture capture;
    Client c(s.port());
    ASSERT_TRUE(c.open(agent.target));
    ASSERT_TRUE(c.sync());  // the session has subscribed

    agent.publish(true);
    c.set_active(true);
    auto before = c.sync();
    ASSERT_TRUE(before);
    EXPECT_TRUE(texts(*before).empty()) << "a state reached an unauthenticated client";
    EXPECT_TRUE(capture.contains(logging::Level::Warn, kWsTarget,
                                 "Unauthenticated request: AgentCommand(SetActive { active: true })"));
    EXPECT_TRUE(agent.take_commands().empty());

    c.authenticate(s.token());
    ASSERT_TRUE(c.sync());
    const std::string second = agent.publish(false);
    const std::string third = agent.publish(true);
    EXPECT_EQ(collect_texts(c, 2), (std::vector<std::string>{second, third}));
    c.set_active(false);
    c.set_active(true);
    ASSERT_TRUE(c.sync());
    auto forwarded = agent.take_commands();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(std::get<vadu_server::SetActive>(forwarded[0]).active, false);
    EXPECT_EQ(std::get<vadu_server::SetActive>(forwarded[1]).active, true);

    // A failed check takes the earlier success back.
    c.authenticate("AAAA" + s.token().substr(4));
    ASSERT_TRUE(c.sync());
    agent.publish(false);
    c.set_active(true);
    auto after = c.sync();
    ASSERT_TRUE(after);
    EXPECT_TRUE(texts(*after).empty());
    EXPECT_TRUE(agent.take_commands().empty());
    EXPECT_EQ(capture.count("Unauthenticated request: "), 2u);
    c.authenticate(s.token());
    ASSERT_TRUE(c.sync());
    const std::string last = agent.publish(true);
    EXPECT_EQ(collect_texts(c, 1), std::vector<std::string>{last});
    EXPECT_FALSE(any_log_contains(capture, s.token()));
    EXPECT_FALSE(any_log_contains(capture, s.token().substr(4)));
}

TEST(HttpWs, WrongTokensFailSilently) {
    OwnServer s(vadu_server::http::random_auth_token());
    ScriptedAgent agent(*s.state, "SCRIPTED2");
    const std::string good = s.token();
    const auto bytes = s.server->token->bytes();
    std::vector<std::uint8_t> short_token(bytes.begin(), bytes.end() - 1);
    std::vector<std::uint8_t> long_token(bytes.begin(), bytes.end());
    long_token.push_back(0);
    std::string url_safe = good;
    for (char& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    if (url_safe == good) url_safe[0] = '-';  // a token with neither character still gets one
    const std::string wrong[] = {
        url_safe,
        good.substr(0, 43),                // padding missing
        good + "\\n",                      // a line feed inside the JSON string
        text::base64_encode(short_token),  // the token's first 31 bytes
        text::base64_encode(long_token),   // the token and one byte more
        " " + good,
        "",
    };
    LogCapture capture;
    Client c(s.port());
    ASSERT_TRUE(c.open(agent.target));
    std::size_t refused = 0;
    for (const auto& token : wrong) {
        c.authenticate(good);
        c.authenticate(token);
        c.set_active(true);
        ASSERT_TRUE(c.sync());
        EXPECT_EQ(capture.count("Unauthenticated request: "), ++refused) << token;
    }
    EXPECT_TRUE(agent.take_commands().empty());
    // The checks themselves log nothing.
    EXPECT_EQ(capture.entries(kWsTarget).size(), refused);
    EXPECT_FALSE(any_log_contains(capture, good.substr(0, 40)));
}

TEST(HttpWs, ServerWithoutTokenStartsAuthenticated) {
    OwnServer own(nullptr);
    ScriptedAgent agent(*own.state, "SCRIPTED3");
    Client c(own.port());
    ASSERT_TRUE(c.open(agent.target));
    ASSERT_TRUE(c.sync());
    const std::string state = agent.publish(true);
    EXPECT_EQ(collect_texts(c, 1), std::vector<std::string>{state});
    c.authenticate("anything at all");  // any authenticate succeeds
    c.set_active(true);
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(agent.take_commands().size(), 1u);
}

// An upgrade without the token leaves no trace in the registry: the agent, its handler and
// their entries come with the first successful authentication.
TEST(HttpWs, OnlyAnAuthenticatedSessionStartsTheAgent) {
    OwnServer s(vadu_server::http::random_auth_token());
    auto entries = [&] {
        const auto agents = s.state->agents.read([](const auto& m) { return m.size(); });
        const auto handlers = s.state->handlers.read([](const auto& m) { return m.size(); });
        return agents + handlers;
    };
    Client c(s.port());
    ASSERT_TRUE(c.open("/net/127.0.0.1:9/agent"));
    c.authenticate("AAAA" + s.token().substr(4));
    c.set_active(false);
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(entries(), 0u);
    c.authenticate(s.token());
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(entries(), 2u);
}

TEST(HttpWs, MessagesThatDoNotReadAreLoggedWithoutTheirContent) {
    OwnServer s(vadu_server::http::random_auth_token());
    ScriptedAgent agent(*s.state, "SCRIPTED4");
    const std::string no_variant(vadu_server::http::ws::NO_VARIANT_TEXT);
    struct Case {
        std::string text;
        std::string logged;  // after "Invalid request: "; empty: accepted
    };
    const Case cases[] = {
        {R"({"type":"authenticate"})", no_variant},
        {R"({"type":"setActive","active":"true"})", no_variant},
        {R"({"type":"setActive"})", no_variant},
        {R"({"type":"SetActive","active":true})", no_variant},
        {R"({"type":"setActive","active":true,"active":false})", no_variant},
        {R"(["setActive",true])", no_variant},
        {R"("secret-in-a-string")", no_variant},
        {R"({"type":"authenticate","token":5})", no_variant},
        {R"({"type":"setActive","active":true} x)", "trailing characters at line 1 column 35"},
        {"{\"type\":\"authenticate\",\"token\":\"secret-token\"", "EOF while parsing an object at line 1 column 45"},
        {"{\"token\":\"secret-token\" \"type\":1}", "expected `,` or `}` at line 1 column 24"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"type":"setActive","active":true,"extra":1})", ""},
        {"  {\"active\":false,\"type\":\"setActive\"}\r\n\t ", ""},
    };
    LogCapture capture;
    Client c(s.port());
    ASSERT_TRUE(c.open(agent.target));
    for (const auto& cs : cases) {
        capture.clear();
        c.text(cs.text);
        ASSERT_TRUE(c.sync());
        const auto records = capture.entries(kWsTarget);
        ASSERT_EQ(records.size(), 1u) << cs.text;
        if (cs.logged.empty()) {
            EXPECT_EQ(records[0].message.rfind("Unauthenticated request: AgentCommand(SetActive", 0), 0u) << cs.text;
        } else {
            EXPECT_EQ(records[0].level, logging::Level::Warn);
            EXPECT_EQ(records[0].message, "Invalid request: " + cs.logged) << cs.text;
        }
        EXPECT_FALSE(any_log_contains(capture, "secret")) << cs.text;
    }
    capture.clear();
    c.send(ws_client::Binary, R"({"type":"setActive","active":true})");
    ASSERT_TRUE(c.sync());
    EXPECT_TRUE(capture.contains(logging::Level::Warn, kWsTarget, "No support for binary messages"));
    EXPECT_TRUE(agent.take_commands().empty());
}

TEST(HttpWs, AgentThatNoLongerTakesCommandsEndsTheSession) {
    OwnServer s(vadu_server::http::random_auth_token());
    ScriptedAgent agent(*s.state, "SCRIPTED5");
    LogCapture capture;
    Client c(s.port());
    ASSERT_TRUE(c.open(agent.target));
    c.authenticate(s.token());
    ASSERT_TRUE(c.sync());
    // The broadcast ends first: the session goes on without states.
    agent.states = runtime::BroadcastSender<vadu_server::AgentSnapshot>{};
    ASSERT_TRUE(c.sync());
    c.set_active(true);
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(agent.take_commands().size(), 1u);
    // Then the command queue closes.
    agent.commands = runtime::MpscReceiver<vadu_server::AgentCommand>{};
    c.set_active(false);
    auto close = c.next_data(3s);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, ws_client::Close);
    EXPECT_TRUE(close->payload.empty());
    EXPECT_TRUE(c.closed_within(3s));
    EXPECT_TRUE(capture.contains(logging::Level::Error, kWsTarget, "Unable to send commmand to agent"));
}

// --- Heartbeat --------------------------------------------------------------------------------------

TEST(HttpWs, HeartbeatKeepsAnsweringClientsAndDropsSilentOnes) {
    const vadu_server::http::WsSettings quick{100ms, 500ms};
    OwnServer s(vadu_server::http::random_auth_token(), quick);
    LogCapture capture;
    Client silent(s.port());
    Client talking(s.port());  // only text frames: they are no heartbeat
    Client answering(s.port());
    ASSERT_TRUE(silent.open("/serial/COM50/agent"));
    ASSERT_TRUE(talking.open("/serial/COM50/agent"));
    ASSERT_TRUE(answering.open("/serial/COM50/agent"));
    const auto started = Clock::now();
    std::optional<Frame> silent_close, talking_close;
    while (Clock::now() - started < 2000ms) {
        if (auto f = answering.read_frame(20ms); f && f->opcode == ws_client::Ping) answering.send(ws_client::Pong, "");
        if (!talking_close) {
            talking.text(R"({"type":"setActive","active":true})");
            while (auto f = talking.read_frame(1ms)) {
                if (f->opcode == ws_client::Close) talking_close = f;
            }
        }
        if (!silent_close) {
            while (auto f = silent.read_frame(1ms)) {
                if (f->opcode == ws_client::Close) silent_close = f;
            }
        }
    }
    ASSERT_TRUE(silent_close);
    ASSERT_TRUE(talking_close);
    EXPECT_TRUE(silent_close->payload.empty());
    EXPECT_TRUE(silent.closed_within(3s));
    EXPECT_EQ(capture.count("Client has not sent heartbeat in over 500ms; disconnecting"), 2u);
    EXPECT_TRUE(capture.contains(logging::Level::Info, kWsTarget,
                                 "Client has not sent heartbeat in over 500ms; disconnecting"));
    // The one that answered every ping is still served.
    ASSERT_TRUE(answering.sync("still-here"));
}

TEST(HttpWs, HeartbeatTimeOutComesAtTheTickAfterTenSeconds) {
    const auto& s = guarded_server();
    LogCapture capture;
    Client c(s.port);
    ASSERT_TRUE(c.open("/serial/COM51/agent"));
    const auto started = Clock::now();
    std::optional<Frame> close;
    int pings = 0;
    while (!close && Clock::now() - started < 17s) {
        auto f = c.read_frame(17s);
        if (!f) break;
        if (f->opcode == ws_client::Ping) ++pings;
        if (f->opcode == ws_client::Close) close = f;
    }
    const auto elapsed = Clock::now() - started;
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->payload.empty());
    // Ticks at 0 s, 5 s and 10 s; the one at 10 s finds more than 10 s without a heartbeat.
    EXPECT_GE(elapsed, 10s);
    EXPECT_LE(elapsed, 15s + 500ms);
    EXPECT_EQ(pings, 2);
    EXPECT_TRUE(
        capture.contains(logging::Level::Info, kWsTarget, "Client has not sent heartbeat in over 10s; disconnecting"));
}

// A client that reads, but slower than its agent publishes large states, and answers every
// ping as soon as it reads it: it stays connected, its pings keep coming a heartbeat apart, and
// it keeps getting states. (A ping that found the outgoing queue full was once left out, and
// the rest waited behind a queue and socket buffers full of states: the client, alive and
// reading, was dropped for a heartbeat it never got the chance to give.)
TEST(HttpWs, AClientThatReadsSlowlyKeepsItsHeartbeat) {
    const vadu_server::http::WsSettings settings{1000ms, 6000ms};
    OwnServer s(vadu_server::http::random_auth_token(), settings);
    ScriptedAgent agent(*s.state, "SCRIPTED10");
    auto big = std::make_shared<vadu_server::AgentState>();
    for (int g = 0; g < 3; ++g) {
        for (int st = 0; st < 64; ++st) big->modules[vadu::BusAddr::module(g, st)] = vadu_server::ModuleInfo{};
    }
    big->active = true;
    const std::size_t state_size = vadu_server::agent_state_json(*big).size();
    LogCapture capture;
    Client slow(s.port(), 32 * 1024);  // no growing buffer that would hold the pings back
    ASSERT_TRUE(slow.open(agent.target));
    slow.authenticate(s.token());
    ASSERT_TRUE(slow.sync());

    std::atomic<bool> stop{false};
    std::thread publisher([&] {  // far faster than the client reads
        while (!stop) {
            agent.states.send(vadu_server::AgentSnapshot(big));
            std::this_thread::sleep_for(50ms);
        }
    });
    // Takes a pause of 6.7 ms per kilobyte of each state (about 150 kB/s where the machine is idle,
    // a tenth of what the agent publishes).
    int pings = 0;
    std::size_t states = 0;
    std::optional<Frame> close;
    while (pings < 8 && !close) {
        auto f = slow.read_frame(4 * settings.client_timeout);
        if (!f) break;
        if (f->opcode == ws_client::Ping) {
            slow.send(ws_client::Pong, f->payload);
            ++pings;
        } else if (f->opcode == ws_client::Text) {
            EXPECT_EQ(f->payload.size(), state_size);
            ++states;
            std::this_thread::sleep_for(std::chrono::microseconds(state_size * 20 / 3));
        } else if (f->opcode == ws_client::Close) {
            close = f;
        }
    }
    EXPECT_FALSE(close) << "closed after " << pings << " pings and " << states << " states";
    EXPECT_EQ(pings, 8);
    EXPECT_GE(states, 2u);
    EXPECT_EQ(capture.count("Client has not sent heartbeat"), 0u);
    stop = true;
    publisher.join();
}

// A client that pings but never reads while its agent keeps publishing large states: its pings
// keep its heartbeat, but the session ends and the connection goes once a frame has not left
// for the client time-out; other clients are served meanwhile.
TEST(HttpWs, AClientThatReadsNothingIsDroppedOnceItsQueueStaysFull) {
    const vadu_server::http::WsSettings settings{300ms, 1000ms};
    OwnServer s(vadu_server::http::random_auth_token(), settings);
    ScriptedAgent agent(*s.state, "SCRIPTED9");
    auto big = std::make_shared<vadu_server::AgentState>();
    for (int g = 0; g < 16; ++g) {
        for (int st = 0; st < 128; ++st) big->modules[vadu::BusAddr::module(g, st)] = vadu_server::ModuleInfo{};
    }
    Client deaf(s.port());
    const int small = 4096;  // and no growing: the server's side fills soon
    ::setsockopt(deaf.socket().native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(deaf.open(agent.target));
    deaf.authenticate(s.token());
    ASSERT_TRUE(deaf.sync());
    Client other(s.port());
    ASSERT_TRUE(other.open("/serial/COM61/agent"));

    const auto started = Clock::now();
    std::atomic<bool> gone{false};
    std::atomic<bool> give_up{false};
    int write_error = 0;
    std::thread deaf_client([&] {  // pings now and then, reads nothing
        const std::string ping = ws_client::frame_bytes(ws_client::Ping, "");
        while (!give_up) {
            if (::send(deaf.socket().native_handle(), ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN) {
                write_error = errno;
                gone = true;
                return;
            }
            agent.states.send(vadu_server::AgentSnapshot(big));
            std::this_thread::sleep_for(20ms);
        }
    });
    while (!gone && Clock::now() - started < 30s) {
        EXPECT_TRUE(other.sync());
        std::this_thread::sleep_for(100ms);
    }
    const auto ended = Clock::now() - started;
    give_up = true;
    deaf_client.join();
    ASSERT_TRUE(gone) << "the session outlived a client that reads nothing";
    // The socket's buffers fill, a frame stays unsent for the time-out, then the close waits out
    // the writer's and the reader's linger (2 s each) before the socket goes.
    EXPECT_GE(ended, settings.client_timeout);
    EXPECT_LT(ended, 20s);  // a few seconds where the machine is not loaded
    EXPECT_TRUE(write_error == ECONNRESET || write_error == EPIPE) << std::strerror(write_error);
    EXPECT_TRUE(other.sync());
    EXPECT_EQ(request(s.port(), "GET", "/serial", s.server->auth()).status, 200u);
}

// --- The real agent on the simulated bus -------------------------------------------------------------

const json kBus = json::parse(R"({"modules": [{"addr": "00:01", "model": "DMA", "version": "3.86"}]})");

// Reads states until one satisfies `pred` (pings answered); the states seen on the way.
std::optional<json> state_until(Client& c, const std::function<bool(const json&)>& pred, Clock::duration within = 10s) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        auto f = c.next_data(deadline - Clock::now(), true);
        if (!f || f->opcode != ws_client::Text) return std::nullopt;
        json state = json::parse(f->payload);
        if (pred(state)) return state;
    }
    return std::nullopt;
}

bool found_module(const json& state) {
    return state["modules"].contains("00:01") && state["modules"]["00:01"]["deviceType"].contains("value");
}

TEST(HttpWs, SetActiveWalksTheBusAndStatesArriveAsTheAgentSteps) {
    vadu_testing::SimProcess sim(kBus, {"--gateway"});
    const auto& s = guarded_server();
    const std::string target = "/net/" + sim.gateway() + "/agent";
    Client c(s.port);
    ASSERT_TRUE(c.open(target));
    c.authenticate(s.token_text);
    c.set_active(true);
    auto first = c.next_data(5s, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, R"({"active":true,"modules":{}})");
    auto found = state_until(c, found_module);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["modules"]["00:01"]["deviceType"]["value"], "DMA");
    EXPECT_EQ((*found)["active"], true);
    c.set_active(false);
    auto off = state_until(c, [](const json& st) { return st["active"] == false; });
    ASSERT_TRUE(off);
    EXPECT_TRUE(found_module(*off));
}

TEST(HttpWs, ClientsShareTheAgentUntilTheLastOneCloses) {
    vadu_testing::SimProcess sim(kBus, {"--gateway"});
    const auto& s = guarded_server();
    const std::string target = "/net/" + sim.gateway() + "/agent";
    Client a(s.port), b(s.port);
    ASSERT_TRUE(a.open(target));
    ASSERT_TRUE(b.open(target));
    a.authenticate(s.token_text);
    b.authenticate(s.token_text);
    ASSERT_TRUE(b.sync());
    a.set_active(true);
    ASSERT_TRUE(state_until(a, found_module));
    ASSERT_TRUE(state_until(b, found_module));  // the walk that a started reaches b too

    // a goes: b's agent runs on, still switched on.
    a.send(ws_client::Close, ws_client::close_payload(1000, "done"));
    EXPECT_TRUE(a.closed_within(5s));
    auto later = state_until(b, [](const json& st) { return st["active"] == true; });
    ASSERT_TRUE(later);

    // b goes too: the agent ends with its last session; the next session finds a new agent,
    // switched off and without modules.
    b.send(ws_client::Close, "");
    EXPECT_TRUE(b.closed_within(5s));
    Client c(s.port);
    ASSERT_TRUE(c.open(target));
    c.authenticate(s.token_text);
    c.set_active(false);
    auto fresh = c.next_data(5s, true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->payload, R"({"active":false,"modules":{}})");
}

TEST(HttpWs, SetActiveOverTheSerialRoad) {
    vadu_testing::SimProcess sim(kBus, {"--serial"});
    const auto& s = open_server();
    Client c(s.port);
    ASSERT_TRUE(c.open(serial_road(sim.serial_path()) + "/agent"));
    c.set_active(true);
    auto found = state_until(c, found_module);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["modules"]["00:01"]["deviceType"]["value"], "DMA");
    c.set_active(false);
    ASSERT_TRUE(state_until(c, [](const json& st) { return st["active"] == false; }));
}

}  // namespace
