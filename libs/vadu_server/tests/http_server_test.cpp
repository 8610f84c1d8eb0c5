// The server over loopback, without a bus: normalisation, the bearer scope, cross-origin
// answers, path-value and body errors, 100-continue, the access log, GET /serial and /api,
// start-up and bind failures, the streamed-reply slot, and the time a request gets.

#include <ostream>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "http_cases.hpp"
#include "http_compress.hpp"
#include "http_test_client.hpp"
#include "logging/log.hpp"
#include "errors/process_end.hpp"
#include "io/serial_port.hpp"
#include "vadu_server/api_document.hpp"
#include "vadu_server/http/access_log.hpp"
#include "http/cors.hpp"
#include "api/routes.hpp"

namespace {

using namespace http_test;
using vadu_server::http::CORS_VARY;

// A route that queues nothing: a write to a connection whose handle cannot parse.
constexpr const char* kWordRoute = "/serial/COM3:1234/units/00:01/ram/param/5";
constexpr const char* kMessageRoute = "/serial/COM3:1234/message";

struct FixedPorts {
    explicit FixedPorts(std::vector<std::string> names, bool fail = false) {
        io::set_port_lister([names, fail]() -> errors::Result<std::vector<io::PortInfo>, io::SerialError> {
            if (fail) return errors::err(io::SerialError{io::SerialError::Kind::Io, {}, "sysfs unreadable"});
            std::vector<io::PortInfo> ports;
            for (const auto& n : names) ports.push_back(io::PortInfo{n});
            return ports;
        });
    }
    ~FixedPorts() { io::set_port_lister({}); }
};

TEST(HttpServer, NormalisesThePathBeforeRouting) {
    const auto& s = guarded_server();
    FixedPorts ports({"/dev/ttyS0"});
    for (const char* target : {"/serial/", "//serial", "/serial//", "///serial///?x=1"}) {
        auto r = s.get(target);
        EXPECT_EQ(r.status, 200u) << target;
        EXPECT_EQ(r.body, R"(["/dev/ttyS0"])") << target;
    }
    for (const char* target : {"//api", "/api/"}) {
        auto r = s.get(target);
        EXPECT_EQ(r.status, 200u) << target;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
}

TEST(HttpServer, BearerCheckComesBeforeTheRouter) {
    const auto& s = guarded_server();
    struct Case {
        const char* method;
        const char* target;
        std::optional<std::string> auth;
        unsigned status;
    };
    const std::string good = "Bearer " + s.token_text;
    const std::vector<Case> cases = {
        {"GET", "/no/such/path", std::nullopt, 401},
        {"GET", "/no/such/path", good, 404},
        {"GET", "/api", std::nullopt, 401},
        {"GET", "/serial", std::nullopt, 401},
        {"GET", "/api", "Bearer " + s.token_text.substr(0, 43), 401},
        {"GET", "/api", "bearer " + s.token_text, 401},
        {"GET", "/api", "Bearer  " + s.token_text, 401},
        {"PATCH", "/api", good, 404},
        {"PATCH", "/api", std::nullopt, 401},
        {"OPTIONS", "/api", std::nullopt, 401},
        {"OPTIONS", "/api", good, 404},
        {"POST", "/serial/COM3/agent", std::nullopt, 401},
        {"POST", "/serial/COM3/agent", good, 404},
        {"GET", "/serial/COM1/central/ram/param/1", good, 404},
    };
    for (const auto& c : cases) {
        Headers h;
        if (c.auth) h.emplace_back("Authorization", *c.auth);
        auto r = request(s.port, c.method, c.target, h);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(r.has("content-type"));
        if (c.status == 401) {
            EXPECT_EQ(r.header("www-authenticate"), "Bearer");
        }
    }
    // The agent route is outside the scope: no token needed to reach it.
    auto ws = request(s.port, "GET", "/serial/COM3/agent");
    EXPECT_NE(ws.status, 401u);
}

TEST(HttpServer, CrossOriginAnswers) {
    const auto& s = guarded_server();
    const std::string origin = "http://app.example";
    auto pre = request(s.port, "OPTIONS", "/net/127.0.0.1/units/00:01/ram/param/5",
                       {{"Origin", origin},
                        {"Access-Control-Request-Method", "PUT"},
                        {"Access-Control-Request-Headers", "authorization, content-type"}});
    EXPECT_EQ(pre.status, 200u);
    EXPECT_EQ(pre.header("access-control-allow-origin"), origin);
    EXPECT_EQ(pre.header("access-control-allow-headers"), "authorization, content-type");
    EXPECT_EQ(pre.header("vary"), std::string(CORS_VARY));
    const auto methods = pre.header("access-control-allow-methods").value_or("");
    for (const char* m : {"GET", "PUT", "POST", "OPTIONS", "DELETE"}) EXPECT_NE(methods.find(m), std::string::npos);

    struct Bad {
        const char* method;
        const char* headers;
        const char* text;
    };
    for (const Bad& b : {Bad{"PATCH", "authorization", "Requested method is not allowed"},
                         Bad{"PUT", "x-requested-with", "One or more request headers are not allowed"},
                         Bad{"PUT", ",", "Request header `Access-Control-Request-Headers` has an invalid value"}}) {
        auto r = request(s.port, "OPTIONS", "/api",
                         {{"Origin", origin},
                          {"Access-Control-Request-Method", b.method},
                          {"Access-Control-Request-Headers", b.headers}});
        EXPECT_EQ(r.status, 400u) << b.text;
        EXPECT_EQ(r.body, b.text);
    }
    // 401 and 404 carry the origin too; a request without Origin gets no cross-origin header.
    auto unauth = request(s.port, "GET", "/api", {{"Origin", origin}});
    EXPECT_EQ(unauth.status, 401u);
    EXPECT_EQ(unauth.header("access-control-allow-origin"), origin);
    EXPECT_EQ(unauth.header("vary"), std::string(CORS_VARY));
    auto missing = s.get("/nothing", {{"Origin", origin}});
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.header("access-control-allow-origin"), origin);
    auto plain = s.get("/nothing");
    EXPECT_FALSE(plain.has("access-control-allow-origin"));
    EXPECT_FALSE(plain.has("vary"));
}

TEST(HttpServer, PathValueErrorsAnswer404AsPlainText) {
    const auto& s = guarded_server();
    for (const auto& c : PATH_ERROR_CASES) {
        auto r = s.get(c.target);
        EXPECT_EQ(r.status, 404u) << c.target;
        EXPECT_EQ(r.body, c.message) << c.target;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << c.target;
    }
    // A handle that does not parse is the route's own error: a JSON string.
    struct Handle {
        const char* method;
        const char* target;
        const char* body;
    };
    for (const Handle& h :
         {Handle{"GET", "/serial/COM3:1234/units/00:01/ram/param/5", R"("Invalid baudrate. Must be 300..38400.")"},
          Handle{"DELETE", "/serial/COM3:1234", R"("Invalid baudrate. Must be 300..38400.")"},
          Handle{"GET", "/serial/COM3:1234/central", R"("Invalid baudrate. Must be 300..38400.")"},
          Handle{"GET", "/net/localhost/units/00:01/type-enquiry", R"("Invalid IP format: invalid IP address syntax")"},
          Handle{"GET", "/serial/a:b:c/units/00:01/ram/string/1-2",
                 R"("Invalid serial port format. Must be <port_name>[:baudrate].")"},
          Handle{"GET", "/net/127.0.0.1:99999/central",
                 R"("Invalid port number: number too large to fit in target type")"}}) {
        auto r = request(s.port, h.method, h.target, s.auth());
        EXPECT_EQ(r.status, 404u) << h.target;
        EXPECT_EQ(r.body, h.body) << h.target;
        EXPECT_EQ(r.header("content-type"), "application/json") << h.target;
    }
}

TEST(HttpServer, BodyErrors) {
    const auto& s = guarded_server();
    struct Case {
        const char* target;
        const char* content_type;
        std::string body;
        unsigned status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {kWordRoute, "text/plain", R"({"data":1})", 400, "Content type error"},
        {kWordRoute, "application/json", "{}", 400, "Json deserialize error: missing field `data` at line 1 column 2"},
        {kWordRoute, "application/json", R"({"data":65536})", 400,
         "Json deserialize error: invalid value: integer `65536`, expected u16 at line 1 column 13"},
        {kWordRoute, "application/x-www-form-urlencoded", "data=abc", 400, "Content type error"},
        {kMessageRoute, "application/json", R"({"data":[1],"expect_reply":true})", 400,
         "Json deserialize error: missing field `message` at line 1 column 32"},
        {kMessageRoute, "text/plain", "{}", 400, "Content type error"},
        // a bad path value wins over a bad body
        {"/serial/COM1/units/00:01/ram/param/99999", "text/plain", "x", 404, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto r = request(s.port, "PUT", c.target, s.auth({{"Content-Type", c.content_type}}), c.body);
        if (std::string_view(c.target) == kMessageRoute) {
            r = request(s.port, "POST", c.target, s.auth({{"Content-Type", c.content_type}}), c.body);
        }
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.text) << c.body;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
    // A readable body goes on to the route, which then fails on the handle.
    auto ok = request(s.port, "PUT", kWordRoute, s.auth({{"Content-Type", "application/json"}}), R"({"data":5})");
    EXPECT_EQ(ok.status, 404u);
    EXPECT_EQ(ok.body, R"("Invalid baudrate. Must be 300..38400.")");
}

TEST(HttpServer, BodySizeLimitsBeforeAndAfterDecoding) {
    const auto& s = guarded_server();
    // By Content-Length, before anything is read.
    auto by_length =
        request(s.port, "PUT", kWordRoute, s.auth({{"Content-Type", "application/json"}}), std::string(262145, ' '));
    EXPECT_EQ(by_length.status, 413u);
    EXPECT_EQ(by_length.body, "payload reached size limit");
    auto json_length = request(s.port, "POST", kMessageRoute, s.auth({{"Content-Type", "application/json"}}),
                               std::string(2097153, ' '));
    EXPECT_EQ(json_length.status, 413u);
    EXPECT_EQ(json_length.body, "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes).");

    // A small body that decodes past the limit, in every coding; and the same within limits.
    const std::string bomb = R"({"data":")" + std::string(300000, 'a') + R"("})";
    const std::string fine = R"({"data":5})";
    for (Coding c : {Coding::Gzip, Coding::Deflate, Coding::Brotli, Coding::Zstd}) {
        const std::string packed = compress(c, bomb);
        ASSERT_LT(packed.size(), 262144u);
        auto r = request(s.port, "PUT", kWordRoute,
                         s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", coding_name(c)}}), packed);
        EXPECT_EQ(r.status, 413u) << coding_name(c);
        EXPECT_EQ(r.body, "payload reached size limit") << coding_name(c);

        auto decoded = request(s.port, "PUT", kWordRoute,
                               s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", coding_name(c)}}),
                               compress(c, fine));
        EXPECT_EQ(decoded.status, 404u) << coding_name(c);  // read fine, then the handle fails
        EXPECT_EQ(decoded.body, R"("Invalid baudrate. Must be 300..38400.")") << coding_name(c);

        auto garbage = request(s.port, "PUT", kWordRoute,
                               s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", coding_name(c)}}),
                               "not compressed at all");
        EXPECT_EQ(garbage.status, 400u) << coding_name(c);
        EXPECT_EQ(garbage.body, "can not decode content-encoding") << coding_name(c);
    }
    const std::string json_bomb = R"({"message":[)" + std::string(2100000, ' ') + R"(],"expect_reply":true})";
    auto r = request(s.port, "POST", kMessageRoute,
                     s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}),
                     compress(Coding::Gzip, json_bomb));
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body, "JSON payload has exceeded limit (2097152 bytes).");
    auto corrupt = request(s.port, "POST", kMessageRoute,
                           s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", "br"}}), "xx");
    EXPECT_EQ(corrupt.status, 400u);
    EXPECT_EQ(corrupt.body, "Error that occur during reading payload: can not decode content-encoding");
    // An unknown coding passes the body through as sent.
    auto unknown = request(s.port, "PUT", kWordRoute,
                           s.auth({{"Content-Type", "application/json"}, {"Content-Encoding", "compress"}}), fine);
    EXPECT_EQ(unknown.body, R"("Invalid baudrate. Must be 300..38400.")");

    // Chunked, without a length: cut off at the limit.
    Connection c(s.port);
    std::string head = "PUT " + std::string(kWordRoute) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                       s.token_text + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    c.send_raw(head);
    const std::string filler(65536, ' ');
    beast::error_code ec;
    for (int i = 0; i < 5 && !ec; ++i) {
        std::string chunk = "10000\r\n" + filler + "\r\n";
        asio::write(c.socket(), asio::buffer(chunk), ec);
    }
    auto chunked = c.read_reply();
    EXPECT_EQ(chunked.status, 413u);
    EXPECT_EQ(chunked.body, "payload reached size limit");
}

TEST(HttpServer, AnswersExpectContinue) {
    const auto& s = guarded_server();
    Connection c(s.port);
    const std::string body = R"({"data":1})";
    c.send_raw("PUT " + std::string(kWordRoute) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + s.token_text +
               "\r\nContent-Type: text/plain\r\nExpect: 100-continue\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n");
    auto interim = c.read_reply();
    EXPECT_EQ(interim.status, 100u);
    c.send_raw(body);
    auto final_reply = c.read_reply();
    EXPECT_EQ(final_reply.status, 400u);
    EXPECT_EQ(final_reply.body, "Content type error");
    // The connection stays usable.
    auto next = c.send("GET", "/api", s.auth());
    EXPECT_EQ(next.status, 200u);
}

TEST(HttpServer, WritesOneAccessLineAndNeverTheToken) {
    const auto& s = guarded_server();
    FixedPorts ports({"/dev/ttyS0", "/dev/ttyUSB0"});
    logging::LogCapture capture;
    auto r = s.get("/serial/?x=1", {{"Referer", "http://app.example/"}, {"User-Agent", "curl/7.88.1"}});
    ASSERT_EQ(r.status, 200u);
    auto unauth = request(s.port, "GET", "//nope", {{"Authorization", "Bearer not-the-token"}});
    ASSERT_EQ(unauth.status, 401u);
    // The line is written after the response; give the worker a moment to get there.
    std::vector<logging::LogCapture::Entry> lines;
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        lines = capture.entries(vadu_server::http::ACCESS_LOG_TARGET);
        if (lines.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(lines.size(), 2u);
    // Each line is written once its own answer has gone out, so the two connections' lines may
    // come in either order.
    if (lines[0].message.find("/nope") != std::string::npos) std::swap(lines[0], lines[1]);
    EXPECT_EQ(lines[0].level, logging::Level::Info);
    const std::string prefix = R"(127.0.0.1 "GET /serial?x=1 HTTP/1.1" 200 )" + std::to_string(r.body.size()) +
                               R"( "http://app.example/" "curl/7.88.1" )";
    ASSERT_EQ(lines[0].message.rfind(prefix, 0), 0u) << lines[0].message;
    const std::string seconds = lines[0].message.substr(prefix.size());
    ASSERT_EQ(seconds.size(), 8u) << seconds;  // "0.000412"
    EXPECT_EQ(seconds[1], '.');
    EXPECT_EQ(lines[1].message.rfind(R"(127.0.0.1 "GET /nope HTTP/1.1" 401 0 "-" "-" )", 0), 0u) << lines[1].message;
    for (const auto& e : capture.entries()) {
        EXPECT_EQ(e.message.find(s.token_text), std::string::npos);
        EXPECT_EQ(e.message.find("not-the-token"), std::string::npos);
        EXPECT_EQ(e.message.find("Authorization"), std::string::npos);
    }
    // The format itself.
    vadu_server::http::AccessRecord rec;
    rec.method = "DELETE";
    rec.target = "/serial/COM1";
    rec.version = 10;
    rec.status = 204;
    rec.elapsed = std::chrono::microseconds(532);
    EXPECT_EQ(vadu_server::http::format_access_line(rec), R"(- "DELETE /serial/COM1 HTTP/1.0" 204 0 "-" "-" 0.000532)");
}

// The lines wait in the buffer, not in the request: they reach the sinks in the order written,
// every one of them by the time stop() returns.
TEST(AccessLog, HandsTheLinesOverInOrderAndAllOfThemAtStop) {
    logging::LogCapture capture;
    auto log = std::make_unique<vadu_server::http::AccessLog>(
        vadu_server::http::AccessLog::Options{std::chrono::minutes(10), 64});
    constexpr int kThreads = 4;
    constexpr int kLines = 500;  // more than the queue holds: writers wait for room
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string target = "/" + std::to_string(t) + "/" + std::to_string(i);
                vadu_server::http::AccessRecord rec;
                rec.method = "GET";
                rec.target = target;
                rec.status = 200;
                log->write(rec);
            }
        });
    }
    // The full queue is handed over at the interval's end only, so nothing moves yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(capture.entries(vadu_server::http::ACCESS_LOG_TARGET).empty());
    std::thread stopper([&] { log->stop(); });
    for (auto& w : writers) w.join();
    stopper.join();

    const auto lines = capture.entries(vadu_server::http::ACCESS_LOG_TARGET);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& e : lines) {
        EXPECT_EQ(e.level, logging::Level::Info);
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(e.message.c_str(), "- \"GET /%d/%d HTTP/1.1\" 200 0", &t, &i), 2) << e.message;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "out of order: " << e.message;
    }
    // Written after the stop, a line goes to the sinks at once.
    vadu_server::http::AccessRecord late;
    late.method = "GET";
    late.target = "/late";
    log->write(late);
    EXPECT_EQ(capture.entries(vadu_server::http::ACCESS_LOG_TARGET).size(), lines.size() + 1);
    log.reset();
}

// The desktop program never stops its server: it leaves through end_process, which hands the
// queued lines over first.
TEST(AccessLogDeathTest, EndingTheProcessHandsOverTheQueuedLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vadu_server::http::AccessLog log(vadu_server::http::AccessLog::Options{std::chrono::minutes(10), 64});
            vadu_server::http::AccessRecord rec;
            rec.method = "GET";
            rec.target = "/before-the-end";
            rec.status = 200;
            log.write(rec);
            errors::end_process(0);
        },
        ::testing::ExitedWithCode(0), "INFO  http_access: - \"GET /before-the-end HTTP/1.1\" 200 0");
}

TEST(HttpServer, StoppingWritesTheAccessLinesOfTheLastRequests) {
    auto s = start_test_server(vadu_server::http::random_auth_token());
    ASSERT_TRUE(s);
    logging::LogCapture capture;
    {
        Connection c(s->port);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(c.send("GET", "/nowhere/" + std::to_string(i), s->auth()).status, 404u);
        }
    }
    s->server->stop();  // at once: the lines may still be in the buffer
    const auto lines = capture.entries(vadu_server::http::ACCESS_LOG_TARGET);
    ASSERT_EQ(lines.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(lines[i].message.rfind("127.0.0.1 \"GET /nowhere/" + std::to_string(i) + " HTTP/1.1\" 404 ", 0), 0u)
            << lines[i].message;
    }
}

TEST(HttpServer, SerialPortListAndApiDocument) {
    const auto& s = guarded_server();
    {
        FixedPorts ports({"COM1", "COM3"});
        auto r = s.get("/serial");
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, R"(["COM1","COM3"])");
        EXPECT_EQ(r.header("content-type"), "application/json");
    }
    {
        FixedPorts none({});
        EXPECT_EQ(s.get("/serial").body, "[]");
    }
    {
        FixedPorts broken({}, true);
        auto r = s.get("/serial");
        EXPECT_EQ(r.status, 500u);
        EXPECT_EQ(r.body, "sysfs unreadable");
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
    auto a = s.get("/api");
    auto b = s.get("/api");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.body, vadu_server::api_document());
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
}

TEST(HttpServer, WithoutATokenEveryRouteIsOpen) {
    const auto& s = open_server();
    FixedPorts ports({"COM1"});
    EXPECT_EQ(request(s.port, "GET", "/api").status, 200u);
    EXPECT_EQ(request(s.port, "GET", "/serial").body, R"(["COM1"])");
    EXPECT_EQ(request(s.port, "GET", "/nowhere").status, 404u);
}

TEST(HttpServer, StartLineAndBindFailure) {
    logging::LogCapture capture;
    auto token = vadu_server::http::random_auth_token();
    auto first = vadu_server::http::server_start("127.0.0.1", 0, token, {.workers = 1});
    ASSERT_TRUE(first);
    const auto port = first->address.port();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(capture.contains(logging::Level::Info, "vadu_server",
                                 "Starting VADU Server at http://127.0.0.1:" + std::to_string(port) + "/"));
    auto second = vadu_server::http::server_start("127.0.0.1", port, token, {.workers = 1});
    EXPECT_FALSE(second);
    bool found = false;
    for (const auto& e : capture.entries("vadu_server")) {
        const std::string prefix = "Failed to bind server to 127.0.0.1:" + std::to_string(port) + ". Error: ";
        if (e.level == logging::Level::Error && e.message.rfind(prefix, 0) == 0 && e.message.size() > prefix.size()) {
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // No request has touched a bus: the server can be stopped and run to its end.
    std::thread runner([&] { vadu_server::http::server_run(*first->server); });
    first->server->stop();
    runner.join();
    EXPECT_TRUE(capture.contains(logging::Level::Info, "vadu_server", "VADU Server shut down gracefully"));
}

TEST(HttpServer, StreamedRepliesGoOutChunked) {
    using namespace vadu_server::http;
    auto s = start_test_server(
        nullptr, ServerOptions{
                     .workers = 1,
                     .customize =
                         [](App& app) {
                             app.handler(Route::PostCentralCfg) =
                                 [](RouteCall&, RouteContext&) -> runtime::awaitable<vadu_server::http::Reply> {
                                 auto count = std::make_shared<int>(0);
                                 StreamReply r;
                                 r.head.result(Status::ok);
                                 r.head.set(beast_http::field::content_type, "text/event-stream");
                                 r.next = [count]() -> runtime::awaitable<std::optional<std::string>> {
                                     if (++*count > 3) co_return std::nullopt;
                                     co_return "event: progress\ndata: " + std::to_string(*count) + "\n\n";
                                 };
                                 co_return vadu_server::http::Reply{std::move(r)};
                             };
                         },
                 });
    ASSERT_TRUE(s);
    logging::LogCapture capture;
    auto r = request(s->port, "POST", "/net/127.0.0.1/central/cfg",
                     {{"Content-Type", "application/json"}, {"Origin", "x"}}, R"({"data":"P0000 0001"})");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("transfer-encoding"), "chunked");
    EXPECT_EQ(r.header("access-control-allow-origin"), "x");
    EXPECT_EQ(r.body, "event: progress\ndata: 1\n\nevent: progress\ndata: 2\n\nevent: progress\ndata: 3\n\n");
    // Rows 0 and 22 answer by their own routes after matching and extracting like any other:
    // no upgrade, and a cfg text that does not parse.
    auto ws = request(s->port, "GET", "/serial/COM3/agent");
    EXPECT_EQ(ws.status, 400u);
    EXPECT_EQ(request(s->port, "GET", "/SERIAL/COM3/agent").status, 404u);
    auto cfg = request(s->port, "POST", "/serial/COM1/units/00:01/cfg", {{"Content-Type", "application/json"}},
                       R"({"data":"x"})");
    EXPECT_EQ(cfg.status, 400u);
}

// A handler bound to a row whose pattern lacks its values fails that request with 500 (logged
// with the route's name and what was missing); the server goes on.
TEST(HttpServer, AHandlerOnTheWrongRowAnswers500) {
    using namespace vadu_server::http;
    auto s = start_test_server(
        nullptr,
        ServerOptions{
            .workers = 1,
            .customize = [](App& app) { app.handler(Route::GetApi) = route_row(Route::GetModuleParam).handler; },
        });
    ASSERT_TRUE(s);
    FixedPorts ports({"COM7"});
    logging::LogCapture capture;
    auto r = request(s->port, "GET", "/api");
    EXPECT_EQ(r.status, 500u);
    EXPECT_EQ(r.body, "Internal Server Error");
    const auto errors = capture.entries("vadu_server");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].level, logging::Level::Error);
    EXPECT_EQ(errors[0].message.rfind("Route get_api failed: the route's pattern has no {", 0), 0u)
        << errors[0].message;
    EXPECT_EQ(request(s->port, "GET", "/serial").body, R"(["COM7"])");
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
    const auto& s = guarded_server();
    FixedPorts ports({"COM7"});
    Connection c(s.port);
    const std::string auth = "Authorization: Bearer " + s.token_text + "\r\n";
    c.send_raw("GET /serial HTTP/1.1\r\nHost: x\r\n" + auth + "\r\nGET /nowhere HTTP/1.1\r\nHost: x\r\n" + auth +
               "\r\nGET /api HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
    EXPECT_EQ(c.read_reply().body, R"(["COM7"])");
    EXPECT_EQ(c.read_reply().status, 404u);
    EXPECT_EQ(c.read_reply().body, vadu_server::api_document());
}

// A header longer than a read takes is read on until it is whole, the next one behind it
// in the same bytes as well.
TEST(HttpServer, HeadersLongerThanOneReadAreReadWhole) {
    const auto& s = guarded_server();
    Connection c(s.port);
    const std::string auth = "Authorization: Bearer " + s.token_text + "\r\n";
    const std::string pad = "X-Pad: " + std::string(6000, 'p') + "\r\n";
    c.send_raw("GET /api HTTP/1.1\r\nHost: x\r\n" + pad + auth + "\r\nGET /nowhere HTTP/1.1\r\nHost: x\r\n" + auth +
               pad + "\r\n");
    EXPECT_EQ(c.read_reply().body, vadu_server::api_document());
    EXPECT_EQ(c.read_reply().status, 404u);
}

TEST(HttpServer, MalformedRequestsGetA400AndTheServerGoesOn) {
    const auto& s = guarded_server();
    for (std::string junk :
         {std::string("GARBAGE\r\n\r\n"), std::string("GET /api HTTP/1.1\r\nHost: x\r\nContent-Length: zz\r\n\r\n"),
          std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)}) {
        Connection c(s.port);
        c.send_raw(junk);
        const std::string got = c.read_to_close();
        EXPECT_EQ(got.rfind("HTTP/1.1 400", 0), 0u) << got;
    }
    EXPECT_EQ(s.get("/api").status, 200u);
}

}  // namespace

// A body that stops coming and answers the client does not take end their connections after
// five seconds; the server goes on serving others meanwhile.
TEST(HttpServer, StalledBodiesAndUnreadAnswersEndTheirConnections) {
    const auto& s = guarded_server();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();

    Connection stalled_body(s.port);
    stalled_body.send_raw(
        "PUT /net/127.0.0.1:9/units/00:05/ram/param/5 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
        s.token_text + "\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"da");

    // Its receive buffer left to the kernel: it stays small while nothing is read, and grows
    // once the test reads, so that what the server sent comes in at once then (a buffer set
    // small would keep the window small, and the rest would trickle in for minutes).
    Connection unread(s.port);
    const std::size_t doc = vadu_server::api_document().size();
    const std::size_t requests = 8 * 1024 * 1024 / doc + 1;
    std::string pipelined;
    for (std::size_t i = 0; i < requests; ++i)
        pipelined += "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + s.token_text + "\r\n\r\n";
    std::thread writer([&] {
        beast::error_code ignored;
        asio::write(unread.socket(), asio::buffer(pipelined), ignored);  // breaks off once the server closes
    });

    EXPECT_EQ(s.get("/serial").status, 200u);  // others are served meanwhile

    stalled_body.read_to_close();
    const auto body_end = Clock::now() - start;
    EXPECT_GE(body_end, std::chrono::milliseconds(4500));
    EXPECT_LT(body_end, std::chrono::seconds(9));

    std::this_thread::sleep_until(start + std::chrono::milliseconds(6500));
    const std::string got = unread.read_to_close();
    EXPECT_LT(got.size(), requests * doc) << "the server kept writing to a client that read nothing";
    writer.join();
}

// A request gets a fixed time however its bytes trickle in: the header from its first byte, the
// body from the end of the header (routes that read it, routes that take none, and requests the
// bearer check refuses alike). When that time is up the answer is 408 and the connection closes;
// the server goes on serving others. Here the times are 1 s and 2 s; each client would need a
// minute at its pace, and waits for the server's answer and close.
TEST(HttpServer, ARequestThatTricklesInIsAnswered408WhenItsTimeIsUp) {
    vadu_server::http::ServerOptions options;
    options.header_deadline = std::chrono::seconds(1);
    options.body_deadline = std::chrono::seconds(2);
    const auto s = start_test_server(vadu_server::http::random_auth_token(), options);
    ASSERT_TRUE(s);
    const std::string auth = "Authorization: Bearer " + s->token_text + "\r\n";
    const std::string body_head = "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"data\":";
    struct Case {
        std::string what;
        std::string sent_at_once;
        char trickled;
    };
    const std::vector<Case> cases = {
        {"header", "GET /serial HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ", 'a'},
        {"body", std::string("PUT ") + kWordRoute + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + body_head, ' '},
        {"body without a token", std::string("PUT ") + kWordRoute + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + body_head,
         ' '},
        {"body of a route that takes none", "GET /serial HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + body_head, ' '},
    };
    for (const auto& c : cases) {
        Connection client(s->port);
        client.send_raw(c.sent_at_once);
        std::atomic<bool> answered{false};
        std::thread trickler([&] {
            // One byte every 100 ms, for a minute at most, until the server has closed.
            for (int i = 0; i < 600 && !answered; ++i) {
                if (::send(client.socket().native_handle(), &c.trickled, 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const std::string got = client.read_to_close();
        answered = true;
        trickler.join();
        EXPECT_EQ(got.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << c.what << ": " << got;
        EXPECT_NE(lower(got).find("connection: close\r\n"), std::string::npos) << c.what << ": " << got;
        EXPECT_EQ(s->get("/serial").status, 200u) << c.what;
    }
}
