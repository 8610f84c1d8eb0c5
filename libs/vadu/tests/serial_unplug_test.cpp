// The serial road when the port goes away in the middle of an exchange: a pseudo-terminal
// whose master side closes after the first bytes of a reply, as a USB adapter pulled out.
#include <gtest/gtest.h>

#include <optional>

#include "logging/log.hpp"
#include "run_on_context.hpp"
#include "runtime/runtime.hpp"
#include "vadu/bus_ops.hpp"
#include "vadu/serial.hpp"
#include "vadu_testing/unplugging_pty.hpp"

using namespace vadu;
using vadu_tests::run;

namespace {

// A general message long enough that its reply window (its wire time at 300 baud and T) lasts
// seconds: the unplugging comes well inside it however slowly the machine runs.
Bytes long_message() {
    Bytes m{0xC0, 0x05};
    m.insert(m.end(), 100, 0x30);
    m.push_back(0xBC);
    m.push_back(0x59);
    return m;
}

}  // namespace

TEST(SerialUnplugged, APortThatGoesAwayMidReplyIsUnreachableNotAReply) {
    struct Case {
        const char* name;
        Bytes partial;  // what came of the reply before the port went
    };
    const Case cases[] = {{"after two reply bytes", {0x31, 0x32}}, {"before any reply byte", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vadu_testing::UnpluggingPty pty(c.partial);
        runtime::asio::io_context ctx;
        auto conn = new_serial_connection(pty.path(), 300);
        logging::LogCapture logs;

        const auto message = long_message();
        auto result = run(ctx, serial_exchange(conn, message, false));
        ASSERT_FALSE(result.ok()) << "a reply of " << result.value().size() << " bytes";
        EXPECT_EQ(result.error(), BusError::CentralUnreachable) << debug_bus_error(result.error());
        EXPECT_EQ(pty.request(), message);
        EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::serial",
                                  "Serial port " + pty.path() + " is gone (unplugged or hung up)"));
        EXPECT_TRUE(logs.entries("vadu::errors").empty());  // a known cause, not an unknown one
        // The connection let go of the dead port: the next task opens it again, and finds it
        // missing.
        EXPECT_FALSE(conn.port);
        ValueCache cache;
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        auto next = run(ctx,
                        [](SerialConnection& conn, ValueCache& cache, ReplySender<std::uint16_t> tx,
                           ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<BusResult<std::uint16_t>> {
                            BusTask task = ReadParam{BusAddr::module(0, 5), MemType::Ram, 5, std::move(tx)};
                            co_await execute_task(std::move(task), conn, cache);
                            co_return *co_await rx.recv();
                        }(conn, cache, std::move(tx), std::move(rx)));
        EXPECT_EQ(next, BusResult<std::uint16_t>(errors::err(BusError::CentralUnreachable)));
    }
}
