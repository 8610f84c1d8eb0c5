// A serial adapter pulled out in the middle of a request, over real HTTP on loopback: the
// answer says that the port cannot be reached, not that a module replied wrongly. The port is
// a pseudo-terminal whose master side closes after the first bytes of a reply.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "vadu/errors.hpp"
#include "vadu_testing/unplugging_pty.hpp"

namespace {

using namespace http_test;
using nlohmann::json;

// A frame for the general message long enough that its reply window (its wire time at 300
// baud and T) lasts seconds, well past when the port goes away.
json long_frame() {
    json m = json::array({0xC0, 0x05});
    for (int i = 0; i < 100; ++i) m.push_back(0x30);
    m.push_back(0xBC);
    m.push_back(0x59);
    return m;
}

}  // namespace

TEST(HttpSerialUnplugged, TheAnswerSaysThePortCannotBeReached) {
    const auto unreachable = vadu::serialize_problem_detail(vadu::BusError::CentralUnreachable);
    const auto& s = guarded_server();
    struct Case {
        const char* name;
        const char* tail;
        std::string body;
        const char* accept;
        unsigned status;
        std::string answer;
    };
    const Case cases[] = {
        {"general message", "/message", json{{"message", long_frame()}, {"expect_reply", true}}.dump(),
         "application/json", 504, unreachable},
        {"cfg upload", "/units/00:05/cfg", json{{"data", "#@raw\nR0020 0001 0002 0003"}}.dump(), "application/json",
         504, unreachable},
        {"cfg upload followed as events", "/units/00:05/cfg", json{{"data", "#@raw\nR0020 0001 0002 0003"}}.dump(),
         "text/event-stream", 200, "event: failed\ndata: " + unreachable + "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vadu_testing::UnpluggingPty pty({0x31, 0x32});
        auto r = request(s.port, "POST", serial_road(pty.path()) + c.tail,
                         s.auth({{"Content-Type", "application/json"}, {"Accept", c.accept}}), c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body, c.answer);
        EXPECT_FALSE(pty.request().empty());  // the request reached the port before it went
    }
}
