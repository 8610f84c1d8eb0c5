// cfg uploads end to end: real HTTP over loopback to the in-process server, whose handlers
// write to the bus simulator over a pty (serial) or its gateway on 127.0.0.1, answered as one
// JSON body or followed as server-sent events. The simulator's wire log shows what reached
// the bus.

#include <ostream>

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "registry_state.hpp"
#include "vadu/errors.hpp"
#include "api/cfg_events.hpp"
#include "http/sse.hpp"
#include "vadu_testing/sim_process.hpp"

namespace {

using namespace http_test;
using namespace std::chrono_literals;
using nlohmann::json;
using vadu_testing::SimProcess;

// Test parameter of HttpCfgUpload. SetUp turns it into the simulator's start flag and the handle
// at the head of the URL, so one test body covers both ways to the bus.
enum class CfgRoad { Serial, Net };
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's own
// namespace. Without it a failing case would not show its road by name.
void PrintTo(CfgRoad r, std::ostream* os) { *os << (r == CfgRoad::Serial ? "Serial" : "Net"); }

// The tests lean on these values: uploads go to module 00:05, and RAM 9 is read-only so that a
// list written across it has one write that is not confirmed.
const json kCfgConfig = json::parse(R"({
  "modules": [{"addr": "00:05", "model": "DMA", "version": "3.86", "readonly": ["ram:9"]}],
  "central": {"addr": "00:60", "type_text": "CTR V2.12.0"}
})");

// Going through json escapes the line breaks of a multi-line text, which may not stand raw inside
// a JSON string.
std::string cfg_body(const std::string& text) { return json{{"data", text}}.dump(); }

// An answer read off the socket as it came: the header block and each chunk of the body.
struct RawAnswer {
    // Kept up to and including the blank line, so a search for a header with its "\r\n" also
    // matches the last header.
    std::string head;
    // Not joined, because the tests compare chunk boundaries with event frames.
    std::vector<std::string> chunks;
    // Tells a body that was ended properly from one where the connection just closed.
    bool last_chunk = false;  // the terminating zero-size chunk came
};

// Walks the chunked body by its size lines. For "5\r\nhello\r\n0\r\n\r\n" it reads size 5, stores
// "hello", skips 7 characters and stops at the zero size. Without a complete header block the
// answer comes back empty. The transfer-encoding header is not checked here; that is left to the
// caller.
RawAnswer parse_chunked(const std::string& all) {
    RawAnswer a;
    const auto end = all.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    a.head = all.substr(0, end + 4);
    std::size_t pos = end + 4;
    for (;;) {
        const auto line_end = all.find("\r\n", pos);
        if (line_end == std::string::npos) break;
        // Chunk sizes are hexadecimal, so "1a" means 26 bytes. std::stoul stops at the first
        // character that is no hex digit and throws if there is no digit at all.
        const std::size_t size = std::stoul(all.substr(pos, line_end - pos), nullptr, 16);
        pos = line_end + 2;
        if (size == 0) {
            a.last_chunk = true;
            break;
        }
        // A chunk that was cut off is dropped whole, and last_chunk stays false.
        if (pos + size > all.size()) break;
        a.chunks.push_back(all.substr(pos, size));
        // The extra 2 skips the line break that follows the chunk's data.
        pos += size + 2;
    }
    return a;
}

// With close set, the server is asked to end the connection after its answer, which a caller that
// reads until the close depends on. Pass false when the client itself is to hang up.
std::string raw_post(const TestServer& s, const std::string& target, const std::string& body, const std::string& accept,
                     bool close = true) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + s.token_text +
           "\r\nContent-Type: application/json\r\nAccept: " + accept + "\r\n" + (close ? "Connection: close\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads until the connection closes, so the upload's stream has ended by the time the caller looks
// at the wire log.
RawAnswer post_events(const TestServer& s, const std::string& target, const std::string& text,
                      const std::string& accept = "text/event-stream") {
    Connection c(s.port);
    c.send_raw(raw_post(s, target, cfg_body(text), accept));
    return parse_chunked(c.read_to_close());
}

// Sets no Accept header of its own; a test that needs one passes it in extra. That parameter is
// taken by value because it is extended and then moved on.
Reply post_plain(const TestServer& s, const std::string& target, const std::string& text, Headers extra = {}) {
    extra.emplace_back("Content-Type", "application/json");
    return request(s.port, "POST", target, s.auth(std::move(extra)), cfg_body(text));
}

// The fraction is passed as text so that the exact spelling on the wire is compared, such as "1.0"
// and not "1". The closing blank line ends the frame.
std::string progress(const char* fraction, bool ok) {
    return std::string("event: progress\ndata: {\"progress\":") + fraction +
           ",\"write_successful\":" + (ok ? "true" : "false") + "}\n\n";
}

// Carries the same serialized problem detail that a plain upload returns as its body for that
// error.
std::string failed(vadu::BusError e) { return "event: failed\ndata: " + vadu::serialize_problem_detail(e) + "\n\n"; }

// Closes a stream that ran through the whole list, even if some write was not confirmed. A stream
// that ends in a failed frame does not have it.
const std::string kCompleted = "event: completed\n\n";

// The writes of the wire log that reached the bus (module writes on either road).
std::vector<int> written_params(const json& log) {
    // Log order and repeats are kept, so callers can compare the exact sequence of writes.
    std::vector<int> params;
    for (const auto& e : log) {
        // The defaults let entries without these keys pass by. An incoming write must carry
        // "param", since operator[] on a const json needs the key to exist.
        if (e.value("dir", "") == "in" && e.value("req", "") == "write") params.push_back(e["param"].get<int>());
    }
    return params;
}

// The central-unit writes ("22" RAM, "24" EEPROM) of the wire log.
std::vector<int> central_writes(const json& log) {
    std::vector<int> params;
    for (const auto& e : log) {
        const std::string cmd = e.value("cmd", "");
        if (e.value("dir", "") == "in" && (cmd == "22" || cmd == "24")) params.push_back(e["param"].get<int>());
    }
    return params;
}

// Each test gets a simulator of its own, so memory, log and faults carry over between the uploads
// within one test but not from one test to the next.
class HttpCfgUpload : public ::testing::TestWithParam<CfgRoad> {
protected:
    void SetUp() override {
        const bool net = GetParam() == CfgRoad::Net;
        // Has to run before target_ is built: the gateway address or serial path is asked of the
        // running simulator.
        sim_ = std::make_unique<SimProcess>(kCfgConfig, std::vector<std::string>{net ? "--gateway" : "--serial"});
        target_ = (net ? "/net/" + sim_->gateway() : serial_road(sim_->serial_path())) + "/units/00:05/cfg";
    }
    static const TestServer& server() { return guarded_server(); }

    std::unique_ptr<SimProcess> sim_;
    std::string target_;
};

// Sends each text twice, first as an event stream and then plain, and expects both answers to
// agree on the outcome. The cases share one memory, so the checks after the loop depend on their
// order.
TEST_P(HttpCfgUpload, EventsAndPlainAnswers) {
    struct Case {
        const char* text;
        // Their number is also the number of writes expected on the bus.
        std::vector<std::string> frames;  // the progress frames
        const char* plain;
    };
    // Positions are hexadecimal and each value goes to the next parameter, one write apiece.
    // Progress is writes done over writes in total, so the first of three gives
    // 0.3333333333333333.
    const Case cases[] = {
        {"#@raw\nR0005 0001 0002 0003 0004",
         {progress("0.25", true), progress("0.5", true), progress("0.75", true), progress("1.0", true)},
         R"({"write_successful":true})"},
        {"#@raw\nR0005 000A 000B 000C",
         {progress("0.3333333333333333", true), progress("0.6666666666666666", true), progress("1.0", true)},
         R"({"write_successful":true})"},
        {"#@raw\nR0006 0009", {progress("1.0", true)}, R"({"write_successful":true})"},
        // RAM 9 is read-only: the third write is not confirmed, the upload goes on.
        {"#@raw\nR0007 0001 0002 0003 0004",
         {progress("0.25", true), progress("0.5", true), progress("0.75", false), progress("1.0", true)},
         R"({"write_successful":false})"},
        // A text that is not raw ends with RAM 0 := 0xFFFF, which counts like any other write.
        {"R0005 0007", {progress("0.5", true), progress("1.0", true)}, R"({"write_successful":true})"},
    };
    for (const auto& c : cases) {
        // Limits the count below to the event upload; the plain upload's writes are cleared on the
        // next round.
        sim_->clear_log();
        auto events = post_events(server(), target_, c.text);
        EXPECT_EQ(events.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << events.head;
        // Header names are case-insensitive in HTTP, so the search runs on a lowered copy.
        const std::string lower_head = lower(events.head);
        EXPECT_NE(lower_head.find("content-type: text/event-stream\r\n"), std::string::npos) << events.head;
        EXPECT_NE(lower_head.find("content-encoding: identity\r\n"), std::string::npos) << events.head;
        EXPECT_NE(lower_head.find("transfer-encoding: chunked\r\n"), std::string::npos) << events.head;
        EXPECT_EQ(lower_head.find("content-length"), std::string::npos) << events.head;
        auto expected = c.frames;
        expected.push_back(kCompleted);
        EXPECT_EQ(events.chunks, expected) << c.text;  // one chunk per frame
        EXPECT_TRUE(events.last_chunk);
        // The refused write to RAM 9 counts too: it reaches the bus and is merely not confirmed,
        // so that case still expects 4.
        const auto sent = written_params(sim_->wire_log()).size();
        EXPECT_EQ(sent, c.frames.size()) << c.text;

        auto plain = post_plain(server(), target_, c.text);
        EXPECT_EQ(plain.status, 200u) << c.text;
        EXPECT_EQ(plain.header("content-type"), "application/json");
        EXPECT_EQ(plain.body, c.plain) << c.text;
    }
    // The first case left 4 in RAM 8; the R0007 case then wrote 1 to RAM 7, 2 to RAM 8 and 4 to
    // RAM 10.
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 8), 2);
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 10), 4);
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 0), 0xFFFF);
}

TEST_P(HttpCfgUpload, ABusErrorFailsTheStreamButNotThePlainUpload) {
    const std::string text = "#@raw\nR0020 0001 0002 0003 0004";
    sim_->set_fault({{"kind", "silent"}, {"addr", "00:05"}, {"match", "write"}, {"once", true}});
    auto events = post_events(server(), target_, text, "application/json, */*;q=0");
    EXPECT_EQ(events.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The failed write yields no progress frame, and no completed frame follows.
    EXPECT_EQ(events.chunks, std::vector<std::string>{failed(vadu::BusError::Silent)});
    EXPECT_TRUE(events.last_chunk);
    EXPECT_EQ(written_params(sim_->wire_log()), std::vector<int>{0x20});  // nothing after the failed write

    sim_->clear_log();
    // The first fault was used up by the event upload, so it is set again for the plain one.
    sim_->set_fault({{"kind", "silent"}, {"addr", "00:05"}, {"match", "write"}, {"once", true}});
    auto plain = post_plain(server(), target_, text, {{"Accept", "application/json"}});
    // The error is reported although the three later entries were written.
    EXPECT_EQ(plain.status, 404u);
    EXPECT_EQ(plain.header("content-type"), "application/json");
    EXPECT_EQ(plain.body, vadu::serialize_problem_detail(vadu::BusError::Silent));
    EXPECT_EQ(written_params(sim_->wire_log()), (std::vector<int>{0x20, 0x21, 0x22, 0x23}));  // every entry written
    // The silenced write was not stored in either upload.
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 0x20), 0);
    EXPECT_EQ(sim_->get_memory("00:05", "ram", 0x23), 4);
}

INSTANTIATE_TEST_SUITE_P(Roads, HttpCfgUpload, ::testing::Values(CfgRoad::Serial, CfgRoad::Net));

// The gateway delays the first two writes, so the second is still out when the client, having
// read the first frame, goes away; the rest of the list is never written. (The gateway road,
// because a serial write cannot be held back for long without timing out.)
TEST(HttpCfgEvents, AClientThatLeavesStopsTheUpload) {
    SimProcess sim(kCfgConfig, {"--gateway"});
    const auto& s = guarded_server();
    const std::string target = "/net/" + sim.gateway() + "/units/00:05/cfg";
    sim.set_fault({{"side", "gateway"}, {"kind", "delay"}, {"command", "27"}, {"ms", 300}, {"count", 2}});
    {
        // The inner scope is what hangs up: the connection is closed when c is destroyed at its
        // end.
        Connection c(s.port);
        c.send_raw(
            raw_post(s, target, cfg_body("#@raw\nR0030 0001 0002 0003 0004 0005 0006"), "text/event-stream", false));
        std::string got;
        char buf[4096];
        // The header block ends in "\r\n\r\n", which does not contain "\n\n", so the loop runs on
        // until the first event frame is complete.
        while (got.find("\n\n") == std::string::npos) {
            boost::system::error_code ec;
            const std::size_t n = c.socket().read_some(boost::asio::buffer(buf), ec);
            // Must abort the test; otherwise a closed socket would keep the loop spinning.
            ASSERT_FALSE(ec) << got;
            got.append(buf, n);
        }
        EXPECT_NE(got.find(progress("0.16666666666666666", true)), std::string::npos) << got;
    }  // gone
    // Well past the 300 ms delay still running, so a third write would have had time to show up in
    // the log.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(written_params(sim.wire_log()), (std::vector<int>{0x30, 0x31}));
    EXPECT_EQ(sim.get_memory("00:05", "ram", 0x31), 2);  // the write that was out was carried out
    EXPECT_EQ(sim.get_memory("00:05", "ram", 0x32), 0);
    // The connection serves the next upload.
    auto plain = post_plain(s, target, "#@raw\nR0040 0001");
    EXPECT_EQ(plain.body, R"({"write_successful":true})");
}

TEST(HttpCfgCentral, BusErrorOnTheSecondWrite) {
    SimProcess sim(kCfgConfig, {"--gateway"});
    const auto& s = guarded_server();
    const std::string target = "/net/" + sim.gateway() + "/central/cfg";
    // RAM 5, EEPROM 6, EEPROM 7, RAM 8: the gateway answers the first EEPROM write as if no
    // central unit took it (Silent) and garbles the second one's answer.
    const std::string text = "#@raw\nR0005 0001\nP0006 0002 0003\nR0008 0004";
    // Used for both uploads. The faults apply in the order they are set: "T" to the write of
    // EEPROM 6, "?" to that of EEPROM 7.
    auto faults = [&] {
        sim.set_fault({{"side", "gateway"},
                       {"kind", "fields"},
                       {"command", "24"},
                       {"fields", json::array({"T"})},
                       {"once", true}});
        sim.set_fault({{"side", "gateway"},
                       {"kind", "fields"},
                       {"command", "24"},
                       {"fields", json::array({"?"})},
                       {"once", true}});
    };
    faults();
    auto events = post_events(s, target, text);
    // One of four writes is done, giving 0.25, before EEPROM 6 fails and ends the stream.
    EXPECT_EQ(events.chunks, (std::vector<std::string>{progress("0.25", true), failed(vadu::BusError::Silent)}));
    EXPECT_TRUE(events.last_chunk);
    EXPECT_EQ(central_writes(sim.wire_log()), (std::vector<int>{5, 6}));

    sim.clear_log();
    // The stream stopped before EEPROM 7, so the "?" fault is still pending. Left in place, it
    // would hit EEPROM 6 first in the next upload.
    sim.command({{"cmd", "clear_faults"}});
    faults();
    auto plain = post_plain(s, target, text);
    EXPECT_EQ(plain.status, 404u);
    // Both EEPROM writes fail in different ways, and the answer carries the first error.
    EXPECT_EQ(plain.body, vadu::serialize_problem_detail(vadu::BusError::Silent));
    EXPECT_EQ(central_writes(sim.wire_log()), (std::vector<int>{5, 6, 7, 8}));

    sim.clear_log();
    auto ok = post_events(s, target, "#@raw\nR0010 0001 0002");
    EXPECT_EQ(ok.chunks, (std::vector<std::string>{progress("0.5", true), progress("1.0", true), kCompleted}));
    EXPECT_EQ(sim.get_memory("central", "ram", 0x11), 2);
}

TEST(HttpCfgErrors, TextsThatDoNotParseAre400BeforeAnythingElse) {
    // The test keeps its own hold on the registry so that it can check afterwards that no handler
    // was added.
    auto registry = vadu_server::make_state();
    vadu_server::http::ServerOptions options;
    options.state = registry;
    auto s = start_test_server(vadu_server::http::random_auth_token(), std::move(options));
    ASSERT_TRUE(s);
    struct Case {
        const char* target;
        const char* text;
        const char* body;
    };
    // The first two targets also have a bad baud rate, yet the cfg error is the one answered,
    // which shows that the text is parsed before the handle. R4000 is hexadecimal for 16384, one
    // past the highest parameter.
    const Case cases[] = {
        {"/serial/COM3:1234/units/00:01/cfg", "", R"("Cfg error: Empty cfg")"},
        {"/serial/COM3:1234/units/00:01/cfg", "# nothing but a comment", R"("Cfg error: Empty cfg")"},
        {"/serial/COM3/units/00:01/cfg", "R4000 0001", R"("Cfg error: Parameter pointer out of bounds")"},
        {"/serial/COM3/units/00:01/cfg", "R0005 12G4", R"("Cfg parsing error: Failed to parse parameter value: 12G4")"},
        {"/net/127.0.0.1:1/units/00:01/cfg", "0001",
         R"("Cfg parsing error: Encountered parameter value before parameter position")"},
        {"/net/127.0.0.1:1/central/cfg", "R0005 x", R"("Cfg parsing error: Unexpected character: 'x'")"},
    };
    for (const auto& c : cases) {
        // Even a client that asks for events gets a plain JSON 400, as the status must be settled
        // before a stream begins.
        for (const char* accept : {"text/event-stream", "application/json"}) {
            auto r = post_plain(*s, c.target, c.text, {{"Accept", accept}});
            EXPECT_EQ(r.status, 400u) << c.target << " " << c.text;
            EXPECT_EQ(r.header("content-type"), "application/json");
            EXPECT_EQ(r.body, c.body) << c.text;
        }
    }
    // No connection was looked up or created.
    EXPECT_EQ(registry->handlers.read([](const auto& m) { return m.size(); }), 0u);
    // A handle that does not parse, under a text that does.
    auto bad_handle = post_plain(*s, "/serial/COM3:1234/units/00:01/cfg", "R0005 0001");
    EXPECT_EQ(bad_handle.status, 404u);
    EXPECT_EQ(bad_handle.body, R"("Invalid baudrate. Must be 300..38400.")");
}

TEST(HttpCfgAccept, TheFirstAcceptHeaderChoosesTheEventStream) {
    namespace bh = boost::beast::http;
    struct Case {
        std::vector<std::string> accept;  // header lines in order
        bool events;
    };
    const Case cases[] = {
        {{"*/*"}, true},
        {{"text/event-stream"}, true},
        {{"application/json;q=0.9, text/html, text/event-stream;q=0.1"}, true},
        {{"application/json, */*;q=0"}, true},
        {{"text/event-stream-ish"}, true},  // unanchored
        {{}, false},
        {{"application/json"}, false},
        {{"TEXT/EVENT-STREAM"}, false},
        {{"application/json", "text/event-stream"}, false},
        {{"text/event-stream\x80"}, false},
        {{"text/event-stream\x7f"}, false},
        {{"\ttext/event-stream"}, true},
    };
    for (const auto& c : cases) {
        bh::fields f;
        // insert adds another line under the same name, where set would replace the earlier one
        // and spoil the two-header case.
        for (const auto& line : c.accept) f.insert(bh::field::accept, line);
        EXPECT_EQ(vadu_server::http::wants_event_stream(f), c.events) << (c.accept.empty() ? "(none)" : c.accept[0]);
    }
}

}  // namespace
