// The REST bus routes end to end: real HTTP over loopback to an in-process server, whose
// handlers reach the bus simulator over a pty (serial) or its gateway on 127.0.0.1.

#include <ostream>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "cache_clock.hpp"
#include "http_test_client.hpp"
#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "io/serial_port.hpp"
#include "vadu/errors.hpp"
#include "vadu/tasks.hpp"
#include "vadu_server/http/access_log.hpp"
#include "http/response.hpp"
#include "api/routes.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

namespace {

using namespace http_test;
using nlohmann::json;
using vadu_testing::SimProcess;

enum class BusRoad { Serial, Net };
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// enum. Failure messages then show the road's name.
void PrintTo(BusRoad r, std::ostream* os) { *os << (r == BusRoad::Serial ? "Serial" : "Net"); }

// The values are chosen for their bits: 32768 is 0x8000, so bit 15 alone is set, while 4660 is
// 0x1234. Parameter 9 is read-only and keeps its 7. The central unit has its own memory with the
// same values at 5 and 7, so reads of either side can use the same numbers.
const json kBusConfig = json::parse(R"({
  "modules": [
    {"addr": "00:05", "model": "DMA", "version": "3.86",
     "ram": {"5": 4660, "6": 0, "7": 32768, "8": 0, "9": 7},
     "readonly": ["ram:9"],
     "texts": {"ram:20": "Hello"}}
  ],
  "central": {"addr": "00:60", "type_text": "CTR V2.12.0", "ram": {"5": 4660, "7": 32768}}
})");

// One simulator per test, reached over the road under test.
class HttpBusRoutes : public ::testing::TestWithParam<BusRoad> {
protected:
    // The simulator starts with one road only, and base_ holds the matching route prefix. The
    // tests then add the same tails on both roads. As each test has its own simulator, values
    // written in one do not show up in the next.
    void SetUp() override {
        const bool net = GetParam() == BusRoad::Net;
        sim_ = std::make_unique<SimProcess>(kBusConfig, std::vector<std::string>{net ? "--gateway" : "--serial"});
        base_ = net ? "/net/" + sim_->gateway() : serial_road(sim_->serial_path());
    }

    Reply get(const std::string& tail) { return server().get(base_ + tail); }
    Reply send(const char* method, const std::string& tail, const std::string& body,
               const char* type = "application/json") {
        return request(server().port, method, base_ + tail, server().auth({{"Content-Type", type}}), body);
    }
    static const TestServer& server() { return guarded_server(); }
    static json problem(const Reply& r) { return json::parse(r.body); }

    std::unique_ptr<SimProcess> sim_;
    std::string base_;
};

TEST_P(HttpBusRoutes, ModuleReads) {
    struct Case {
        const char* tail;
        const char* body;
    };
    // Memory names ignore case and numbers may be hex. A range excludes its end: 5-8 gives the
    // three values of 5, 6 and 7. The string read covers ten parameters but ends with the text, so
    // "Hello" comes back without padding.
    const Case cases[] = {
        {"/units/00:05/ram/param/5", R"({"data":4660})"},
        {"/units/00:05/RAM/param/0x5", R"({"data":4660})"},
        {"/units/00:05/ram/param/7/bit/15", R"({"data":true})"},
        {"/units/00:05/ram/param/7/bit/0xf", R"({"data":true})"},
        {"/units/00:05/ram/param/7/bit/0", R"({"data":false})"},
        {"/units/00:05/ram/param/5-8", R"({"data":[4660,0,32768]})"},
        {"/units/00:05/ram/string/20-30", R"({"data":"Hello"})"},
        {"/units/00:05/type-enquiry", R"({"data":"DMA V3.86"})"},
    };
    for (const auto& c : cases) {
        auto r = get(c.tail);
        EXPECT_EQ(r.status, 200u) << c.tail << " " << r.body;
        EXPECT_EQ(r.body, c.body) << c.tail;
        EXPECT_EQ(r.header("content-type"), "application/json");
    }
}

// A read that the published cache answers on the request's worker gives the very bytes the
// route gave for the bus read before it: status line, headers and body.
// A server whose cache clock stands still, for the checks that a second read comes from the cache.
std::unique_ptr<TestServer> server_with_a_stopped_cache_clock() {
    vadu_server::http::ServerOptions options;
    // The registry must get its clock before the server starts, because the handlers' cached
    // values are timed by it. Each caller gets a server of its own, with its own registry and
    // token, and keeps it alive through the returned pointer.
    options.state = vadu_server::make_state(StoppedCacheClock::now);
    return start_test_server(vadu_server::http::random_auth_token(), std::move(options));
}

TEST_P(HttpBusRoutes, CachedReadsAnswerTheBytesOfTheRoute) {
    const auto own = server_with_a_stopped_cache_clock();
    ASSERT_TRUE(own);
    const std::string auth = "Authorization: Bearer " + own->token_text + "\r\n";
    // Each call opens a fresh connection and asks for it to be closed, so reading to the end
    // yields exactly one reply with all its headers. The Origin header is sent so that headers the
    // server adds for a browser are compared as well.
    auto raw = [&](const std::string& tail) {
        Connection c(own->port);
        c.send_raw("GET " + base_ + tail + " HTTP/1.1\r\nHost: x\r\nOrigin: http://127.0.0.1:5173\r\n" + auth +
                   "Connection: close\r\n\r\n");
        return c.read_to_close();
    };
    for (const char* tail : {"/units/00:05/ram/param/5", "/units/00:05/ram/param/7/bit/15"}) {
        // The log is emptied per path, so the count below covers just these two requests. The two
        // paths use different parameters, 5 and 7, so the first path cannot fill the cache for the
        // second.
        sim_->clear_log();
        const std::string routed = raw(tail);
        const std::string cached = raw(tail);
        // A search limited to position 0 tests for a prefix. Without this check two identical
        // error replies would pass the comparison that follows.
        EXPECT_EQ(routed.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << routed;
        EXPECT_EQ(cached, routed) << tail;
        const char* side = GetParam() == BusRoad::Net ? "gateway" : "serial";
        int reads = 0;
        for (const auto& e : sim_->wire_log()) {
            // Each matching entry adds 1: an incoming read request on the side under test.
            reads += e.value("side", "") == side && e.value("dir", "") == "in" && e.value("req", "") == "read";
        }
        // Two replies from one bus read show that the second came from the cache.
        EXPECT_EQ(reads, 1) << tail;
    }
}

TEST_P(HttpBusRoutes, ModuleWrites) {
    struct Case {
        const char* tail;
        const char* type;
        const char* body;
        const char* reply;
    };
    // The cases run in order on one simulator, so parameter 6 ends at 300, not 17. A short list
    // writes only what it has: two values into 30-33 leave 32 alone. A parameter holds two
    // characters and a string needs a closing zero byte, so 40-42 has room for "abc", while 44-45
    // has room for one letter and cuts "ab" to "a". A character that cannot be represented is
    // replaced by a question mark and reported.
    const Case cases[] = {
        {"/units/00:05/ram/param/6", "application/json", R"({"data":17})", R"({"data":17,"write_successful":true})"},
        {"/units/00:05/ram/param/6", "application/x-www-form-urlencoded", "data=300",
         R"({"data":300,"write_successful":true})"},
        {"/units/00:05/ram/param/9", "application/json", "[5]", R"({"data":7,"write_successful":false})"},
        {"/units/00:05/ram/param/8/bit/3", "application/json", R"({"data":true})",
         R"({"data":true,"write_successful":true})"},
        {"/units/00:05/ram/param/8/bit/3", "application/x-www-form-urlencoded", "data=true",
         R"({"data":true,"write_successful":true})"},
        {"/units/00:05/ram/param/30-33", "application/json", R"({"data":[1,2]})",
         R"({"data":[1,2],"write_successful":true})"},
        {"/units/00:05/ram/param/34-36", "application/json", R"({"data":[]})",
         R"({"data":[],"write_successful":true})"},
        {"/units/00:05/ram/string/40-42", "application/json", R"({"data":"abc"})",
         R"({"data":"abc","write_successful":true,"char_was_replaced":false,"was_truncated":false})"},
        {"/units/00:05/ram/string/44-45", "application/json", R"({"data":"ab"})",
         R"({"data":"a","write_successful":true,"char_was_replaced":false,"was_truncated":true})"},
        {"/units/00:05/ram/string/46-48", "application/json", "{\"data\":\"\xC3\xA9\xE2\x82\xAC\xCE\xA9\"}",
         "{\"data\":\"\xC3\xA9\xE2\x82\xAC?\",\"write_successful\":true,\"char_was_replaced\":true,\"was_truncated\":"
         "false}"},
    };
    for (const auto& c : cases) {
        auto r = send("PUT", c.tail, c.body, c.type);
        EXPECT_EQ(r.status, 200u) << c.tail << " " << r.body;
        EXPECT_EQ(r.body, c.reply) << c.tail << " " << c.body;
    }
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 6), 300);
    // Parameter 8 started at 0, so setting bit 3 gives 8.
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 8), 8);
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 31), 2);
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 44), 0x6100);  // "a" and the closing zero byte
    // Refused bodies send nothing.
    sim_->clear_log();
    // 65536 is one more than 16 bits hold; the others are negative, fractional and a string. All
    // must be turned down before a task is queued.
    for (const char* bad : {R"({"data":65536})", R"({"data":-1})", R"({"data":1.5})", R"({"data":"1"})"}) {
        EXPECT_EQ(send("PUT", "/units/00:05/ram/param/6", bad).status, 400u) << bad;
    }
    // A bit takes a boolean; the number 1 is not converted.
    EXPECT_EQ(send("PUT", "/units/00:05/ram/param/8/bit/3", R"({"data":1})").status, 400u);
    // Not even a read may be logged, which also covers the read that a bit write could start with.
    EXPECT_TRUE(sim_->wire_log().empty());
}

TEST_P(HttpBusRoutes, GeneralMessageDisconnectAndReconnect) {
    // The same bytes are sent twice and only expect_reply differs. Without it the request succeeds
    // with empty data; with it the missing answer becomes the silent error.
    auto quiet = send("POST", "/message", R"({"message":[192,9,5,188,58],"expect_reply":false})");
    EXPECT_EQ(quiet.status, 200u) << quiet.body;
    EXPECT_EQ(quiet.body, R"({"data":[]})");
    auto silent = send("POST", "/message", R"({"message":[192,9,5,188,58],"expect_reply":true})");
    EXPECT_EQ(silent.status, 404u) << silent.body;
    EXPECT_EQ(problem(silent)["type"], "/errors/silent");

    EXPECT_EQ(get("/units/00:05/ram/param/5").status, 200u);
    // The second round finds the connection already closed and must still give 204, so a client
    // may repeat the call.
    for (int i = 0; i < 2; ++i) {
        auto d = request(server().port, "DELETE", base_, server().auth());
        EXPECT_EQ(d.status, 204u);
        EXPECT_TRUE(d.body.empty());
    }
    // Nothing reopens the connection explicitly; the next request on the road has to bring up a
    // new handler.
    auto again = get("/units/00:05/ram/param/5");
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.body, R"({"data":4660})");
}

TEST_P(HttpBusRoutes, BusErrorsAreProblemDetails) {
    auto silent = get("/units/00:09/ram/param/5");
    EXPECT_EQ(silent.status, 404u);
    EXPECT_EQ(silent.header("content-type"), "application/json");
    // The whole body is compared with the serializer's own output, so the route may not add or
    // reword anything.
    EXPECT_EQ(silent.body, vadu::serialize_problem_detail(vadu::BusError::Silent));
    auto enquiry = get("/units/00:09/type-enquiry");
    EXPECT_EQ(enquiry.status, 404u);
    EXPECT_EQ(problem(enquiry)["type"], "/errors/silent");

    // The fault has no "once", so it stays in place and a repeated attempt would meet it too.
    // Parameter 6 has not been read in this test, so no cached value can hide it.
    sim_->set_fault({{"kind", "bad_checksum"}, {"addr", "00:05"}});
    auto broken = get("/units/00:05/ram/param/6");
    EXPECT_EQ(broken.status, 502u);
    EXPECT_EQ(problem(broken)["type"], "/errors/invalid-reply");
}

// The generator supplies the last part of the test name, which GoogleTest allows to hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roads, HttpBusRoutes, ::testing::Values(BusRoad::Serial, BusRoad::Net),
                         [](const auto& info) { return info.param == BusRoad::Serial ? "Serial" : "Net"; });

// Uses a server with a stopped clock, so the word read cannot grow too old before the bit read,
// however slow the machine is.
TEST(HttpBusSerial, EmptyGeneralMessageAndCachedReads) {
    SimProcess sim(kBusConfig, {"--serial"});
    const std::string base = serial_road(sim.serial_path());
    const auto own = server_with_a_stopped_cache_clock();
    ASSERT_TRUE(own);
    const auto& s = *own;
    // An empty message cannot be sent at all, so the result is a sending error and not silence,
    // although a reply was asked for.
    auto empty = request(s.port, "POST", base + "/message", s.auth({{"Content-Type", "application/json"}}),
                         R"({"message":[],"expect_reply":true})");
    EXPECT_EQ(empty.status, 502u);
    EXPECT_EQ(json::parse(empty.body)["type"], "/errors/failed-sending");
    // The handler goes on serving; a bit read right after a word read comes from the cache.
    sim.clear_log();
    // 32768 is 0x8000, so the next request can take bit 15 as true from this stored word.
    EXPECT_EQ(s.get(base + "/units/00:05/ram/param/7").body, R"({"data":32768})");
    EXPECT_EQ(s.get(base + "/units/00:05/ram/param/7/bit/15").body, R"({"data":true})");
    int reads = 0;
    for (const auto& e : sim.wire_log()) reads += e.value("dir", "") == "in" && e.value("req", "") == "read";
    // One read on the wire for two requests: the cache holds whole parameters, and a bit is cut
    // out of the stored word.
    EXPECT_EQ(reads, 1);
}

TEST(HttpBusGateway, AClientThatGoesAwayLeavesItsQueuedWriteRunning) {
    SimProcess sim(kBusConfig, {"--gateway"});
    const std::string base = "/net/" + sim.gateway();
    const auto& s = guarded_server();
    // The gateway takes its time over the next module frame.
    sim.set_fault({{"side", "gateway"}, {"kind", "delay"}, {"ms", 500}, {"command", "27"}, {"once", true}});
    // Must exist before the request is sent, or the access log line could be written unseen.
    logging::LogCapture capture;
    {
        Connection c(s.port);
        const std::string body = R"({"data":99})";
        // Written raw because the client must leave without waiting for the reply. Content-Length
        // has to match the body, or the server would still be waiting for more of it when the
        // connection closes.
        c.send_raw(
            "PUT " + base + "/units/00:05/ram/param/6 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + s.token_text +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        // Long enough for the task to be queued, and well inside the 500 ms the gateway holds the
        // frame back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // closed while the write is on the bus
    bool logged = false;
    // Looks for the line every 10 ms for about three seconds at most, since it is written on the
    // server's side at a time the test cannot know.
    for (int i = 0; i < 300 && !logged; ++i) {
        for (const auto& e : capture.entries(vadu_server::http::ACCESS_LOG_TARGET)) {
            // 499 is logged when the client has gone before the answer; no client ever receives
            // it.
            logged = logged || e.message.find("/units/00:05/ram/param/6 HTTP/1.1\" 499 0") != std::string::npos;
        }
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged);
    // A request that arrives while another waits for the bus is answered after it.
    sim.set_fault({{"side", "gateway"}, {"kind", "delay"}, {"ms", 300}, {"command", "27"}, {"once", true}});
    {
        Connection c(s.port);
        const std::string auth = "Authorization: Bearer " + s.token_text + "\r\n";
        // No "Connection: close" here: the connection has to stay open for the second request.
        c.send_raw("GET " + base + "/units/00:05/ram/param/7 HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Sent while the first read is held for 300 ms. The replies must still come in the order
        // of the requests, the word first and then the bit.
        c.send_raw("GET " + base + "/units/00:05/ram/param/7/bit/15 HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
        EXPECT_EQ(c.read_reply().body, R"({"data":32768})");
        EXPECT_EQ(c.read_reply().body, R"({"data":true})");
    }
    // The task was queued before the client left: it still reaches the module, and the
    // connection's handler goes on serving.
    EXPECT_EQ(s.get(base + "/units/00:05/ram/param/5").body, R"({"data":4660})");
    // The read above went through the same connection after the write, so the write is done by
    // now: 99 is in memory though its client had left.
    EXPECT_EQ(sim.get_memory("00:05", "ram", 6), 99);
}

TEST(HttpBusSerial, CentralUnitOfASerialPort) {
    SimProcess sim(kBusConfig, {"--serial"});
    const std::string base = serial_road(sim.serial_path());
    const auto& s = guarded_server();
    // Replaces the process-wide list of serial ports, so the simulator's pty can pass for a USB
    // adapter. The function refers to the local simulator and has to be taken out again before
    // this test ends.
    io::set_port_lister([&]() -> errors::Result<std::vector<io::PortInfo>, io::SerialError> {
        io::PortInfo p{sim.serial_path(), io::PortInfo::Type::Usb, 0x0403, 0x6001, "FT232R USB UART"};
        return std::vector<io::PortInfo>{p};
    });
    auto usb = s.get(base + "/central");
    io::set_port_lister(
        []() -> errors::Result<std::vector<io::PortInfo>, io::SerialError> { return std::vector<io::PortInfo>{}; });
    // With an empty list the port is no longer found, and the same route reports the central unit
    // as unreachable.
    auto missing = s.get(base + "/central");
    // An empty function puts the normal port listing back for the tests that follow. It comes
    // before the checks, once both replies are in hand.
    io::set_port_lister({});
    EXPECT_EQ(usb.status, 200u) << usb.body;
    EXPECT_EQ(usb.body, R"({"device_type":"NPA","version":null})");
    EXPECT_EQ(missing.status, 504u);
    EXPECT_EQ(json::parse(missing.body)["type"], "/errors/central-unreachable");
    // The central-unit routes exist under /net/ only.
    EXPECT_EQ(s.get(base + "/central/ram/param/1").status, 404u);
}

TEST(HttpBusGateway, CentralUnitRoutes) {
    SimProcess sim(kBusConfig, {"--gateway"});
    const std::string base = "/net/" + sim.gateway();
    const auto& s = guarded_server();
    auto put = [&](const std::string& tail, const std::string& body) {
        return request(s.port, "PUT", base + tail, s.auth({{"Content-Type", "application/json"}}), body);
    };
    struct Case {
        const char* tail;
        const char* body;
    };
    // These go to the central unit's own memory. Its parameter 6 is not configured and reads as 0,
    // hence the middle value of 5-8. The scan finds 00:60, the central unit's address, but not
    // 00:05, though a module is configured there. The type text is split into name and version for
    // the first route and given whole by the second.
    const Case reads[] = {
        {"/central", R"({"device_type":"CTR","version":"2.12.0"})"},
        {"/central/type-enquiry", R"({"data":"CTR V2.12.0"})"},
        {"/central/ram/param/5", R"({"data":4660})"},
        {"/central/ram/param/7/bit/15", R"({"data":true})"},
        {"/central/ram/param/7/bit/0xF", R"({"data":true})"},
        {"/central/ram/param/7/bit/0", R"({"data":false})"},
        {"/central/ram/param/5-8", R"({"data":[4660,0,32768]})"},
        {"/central/scan/00:60", R"({"data":true})"},
        {"/central/scan/00:05", R"({"data":false})"},
        {"/bus-status",
         R"({"double_addressing":false,"shorted_to_ground":false,"shorted_to_ac":false,"shorted_to_dc":false})"},
    };
    for (const auto& c : reads) {
        auto r = s.get(base + c.tail);
        EXPECT_EQ(r.status, 200u) << c.tail << " " << r.body;
        EXPECT_EQ(r.body, c.body) << c.tail;
    }
    EXPECT_EQ(put("/central/ram/param/6", R"({"data":17})").body, R"({"data":17,"write_successful":true})");
    // Parameter 6 was just set to 17, which has bit 0 set, so this write really changes the value.
    EXPECT_EQ(put("/central/ram/param/6/bit/0", R"({"data":false})").body, R"({"data":false,"write_successful":true})");
    EXPECT_EQ(put("/central/ram/param/30-32", R"({"data":[3,4]})").body, R"({"data":[3,4],"write_successful":true})");
    EXPECT_EQ(put("/central/ram/string/40-43", R"({"data":"Hi!"})").body,
              R"({"data":"Hi!","write_successful":true,"char_was_replaced":false,"was_truncated":false})");
    EXPECT_EQ(s.get(base + "/central/ram/string/40-43").body, R"({"data":"Hi!"})");
    // The second value of the range 30-32 has landed on 31.
    EXPECT_EQ(sim.get_memory("central", "ram", 31), 4);

    // The four digits match the four flags in order, so a 1 in second place gives
    // shorted_to_ground alone.
    sim.command({{"cmd", "set_gateway"}, {"status", "0100"}});
    EXPECT_EQ(s.get(base + "/bus-status").body,
              R"({"double_addressing":false,"shorted_to_ground":true,"shorted_to_ac":false,"shorted_to_dc":false})");
    // Replaces the fields of the gateway's answer to command 32, so the route gets an answer it
    // cannot turn into flags and reports a gateway error.
    sim.set_fault({{"side", "gateway"}, {"kind", "fields"}, {"command", "32"}, {"fields", {"01"}}});
    auto bad_status = s.get(base + "/bus-status");
    EXPECT_EQ(bad_status.status, 502u);
    EXPECT_EQ(json::parse(bad_status.body)["type"], "/errors/vadu-net-error");
}

TEST(HttpBusGateway, UnreachableGatewayAndOnePortOneConnection) {
    // A loopback port nobody listens on.
    std::uint16_t port = 0;
    {
        // Binding to port 0 lets the system choose a free port. The acceptor closes at the end of
        // the block, so a connection to that port is then refused.
        asio::io_context io;
        tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = a.local_endpoint().port();
    }
    const auto& s = guarded_server();
    auto r = s.get("/net/127.0.0.1:" + std::to_string(port) + "/central/ram/param/1");
    EXPECT_EQ(r.status, 504u) << r.body;
    EXPECT_EQ(json::parse(r.body)["type"], "/errors/central-unreachable");

    // Module routes and central routes of one gateway share its connection.
    SimProcess sim(kBusConfig, {"--gateway"});
    EXPECT_EQ(s.get("/net/" + sim.gateway() + "/units/00:05/ram/param/5").status, 200u);
    EXPECT_EQ(s.get("/net/" + sim.gateway() + "/central/ram/param/5").status, 200u);
    int accepts = 0;
    for (const auto& e : sim.wire_log()) accepts += e.value("event", "") == "accept";
    // The gateway logs each connection it accepts. A single one for both requests shows that they
    // shared a handler; the two routes must therefore form the same registry key.
    EXPECT_EQ(accepts, 1);
}

// The task exchange itself, with the queue's other end in the test's hands.
TEST(HttpTaskExchange, HandlerGoneOrSilentAnswers500) {
    using namespace vadu_server;
    asio::io_context io;
    // Plays one exchange on this thread. make_queue may take the receiver away before the request,
    // and serve acts as the handler with whatever is left of it. Both coroutines run on io until
    // neither has work, and the route's reply is returned.
    auto run = [&](auto make_queue, auto serve) {
        auto [tx, rx] = runtime::make_mpsc<vadu::BusTask>(HANDLER_QUEUE_CAPACITY);
        auto sender = std::make_shared<TaskSender>(TaskSender{std::move(tx)});
        make_queue(rx);
        std::optional<http::Response> out;
        // serve is a parameter of run and lives until run returns. A serve lambda with captures
        // needs that, because its coroutine reads them from the lambda while io runs.
        asio::co_spawn(io, serve(std::move(rx)), asio::detached);
        asio::co_spawn(
            io,
            [&]() -> runtime::awaitable<void> {
                auto reply =
                    co_await http::read_module_param_over(sender, vadu::BusAddr::module(0, 5), vadu::MemType::Ram, 5);
                // Gives up the test's hold on the queue as soon as the reply is in.
                sender.reset();
                // Reading a parameter can also end in something other than a finished response.
                // All cases here expect a response, and std::get would throw otherwise.
                out = std::get<http::Response>(std::move(reply));
            },
            asio::detached);
        // The context counts as stopped once it has run out of work. Without the restart, the
        // second and later calls of run would return at once with no reply.
        io.restart();
        io.run();
        return *out;
    };
    using Rx = runtime::MpscReceiver<vadu::BusTask>;
    // For cases in which the handler end stays open, so the receiver is left as it is.
    auto no_prep = [](Rx&) {};
    // The handler has ended: its queue no longer takes the task.
    auto gone = run([](Rx& rx) { Rx dropped = std::move(rx); }, [](Rx) -> runtime::awaitable<void> { co_return; });
    // The task never reached a handler, which is a fault of the server and not of the bus: status
    // 500 with a plain JSON string, not problem details.
    EXPECT_EQ(gone.result_int(), 500u);
    EXPECT_EQ(gone.body(), R"("Error sending task to handler")");
    EXPECT_EQ(gone[bh::field::content_type], "application/json");
    // The handler takes the task and drops it unanswered.
    auto dropped = run(no_prep, [](Rx rx) -> runtime::awaitable<void> { auto task = co_await rx.recv(); });
    // Here the task was taken, but it died with its reply end when the coroutine finished, so the
    // text names the receiving side.
    EXPECT_EQ(dropped.result_int(), 500u);
    EXPECT_EQ(dropped.body(), R"("Error receiving result")");
    // Answers: a value, and a bus error of each kind with its status.
    auto value = run(no_prep, [](Rx rx) -> runtime::awaitable<void> {
        auto task = co_await rx.recv();
        // The route must have queued a parameter read; for another kind of task std::get would
        // throw.
        std::get<vadu::ReadParam>(*task).tx.send(std::uint16_t{4660});
    });
    EXPECT_EQ(value.result_int(), 200u);
    EXPECT_EQ(value.body(), R"({"data":4660})");
    // Paired by position with ALL_BUS_ERRORS, which also bounds the loop. A new or moved error
    // kind needs its status at the same index here.
    const unsigned statuses[] = {404, 502, 409, 404, 502, 502, 502, 504, 404};
    for (std::size_t i = 0; i < vadu::ALL_BUS_ERRORS.size(); ++i) {
        const auto kind = vadu::ALL_BUS_ERRORS[i];
        auto e = run(no_prep, [kind](Rx rx) -> runtime::awaitable<void> {
            auto task = co_await rx.recv();
            std::get<vadu::ReadParam>(*task).tx.send(errors::err(kind));
        });
        EXPECT_EQ(e.result_int(), statuses[i]) << vadu::debug_bus_error(kind);
        EXPECT_EQ(e.body(), vadu::serialize_problem_detail(kind));
        EXPECT_EQ(e[bh::field::content_type], "application/json");
    }
}

}  // namespace
