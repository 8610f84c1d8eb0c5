// cfg write streams against the simulated bus: the module stream over the serial road and
// over the gateway, and the central unit's stream; the wire log shows what reached the bus
// and in which order.
#include "vadu_handler/cfg_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>
#include <vector>

#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The worked example of the parser: five writes, reordered into seven.
constexpr const char* kCfgText = "R0012 0005\nR0000 0001\nP0080 00FF\nP0011 0002\nP0020 0003\n";

// (mem, param, value) as the wire log shows it.
using Write = std::tuple<std::string, int, int>;
// Parameters are decimal here and hex in the text: R0012 is ram 18 and P0080 is eeprom 128. Two
// writes have no line of their own in the text: the zero to ram 18 at the front, before its real
// value 5, and the closing 0xFFFF to ram 0.
const std::vector<Write> kExpected = {
    {"ram", 18, 0},    {"eeprom", 32, 3}, {"eeprom", 128, 0xFF}, {"ram", 18, 5},
    {"eeprom", 17, 2}, {"ram", 0, 1},     {"ram", 0, 0xFFFF},
};

// Only 00:05 exists as a module, so a stream to another module address such as 00:09 meets
// silence.
const json kConfig = {
    {"modules", {{{"addr", "00:05"}, {"model", "IOA"}, {"version", "1.2"}}}},
    {"central", {{"addr", "00:60"}, {"type_text", "CTR V2.12.0"}}},
};

enum class Road { Serial, NetModule, Central };
const char* road_name(Road r) { return r == Road::Serial ? "serial" : r == Road::NetModule ? "net module" : "central"; }

std::vector<CfgWrite> example_writes() {
    auto parsed = parse_cfg(kCfgText);
    EXPECT_TRUE(parsed.ok());
    return parsed.value();
}

// One simulator serves the serial road and the gateway at once, so a test can loop over the roads
// and clear the wire log between them.
class CfgStreams : public ::testing::Test {
protected:
    CfgStreams() : sim_(kConfig, {"--serial", "--gateway"}), state_(make_state()) {}

    runtime::asio::any_io_executor executor() { return pool_.worker(0).get_executor(); }

    // The handlers come from the registry in state_, so opening the same road again asks for the
    // handler by the same key. The address counts for the two module roads; on the central road it
    // is ignored and CENTRAL_UNIT is passed instead.
    CfgWriteStream open(Road road, std::vector<CfgWrite> writes, BusAddr addr = BusAddr::module(0, 5)) {
        if (road == Road::Serial) {
            auto h = get_or_spawn_serial_handler(*state_, executor(), sim_.serial_path(), 300);
            return write_cfg(std::move(writes), *h, addr);
        }
        GatewayAddr gw{runtime::asio::ip::make_address("127.0.0.1"), sim_.gateway_port()};
        auto h = get_or_spawn_net_handler(*state_, executor(), gw);
        if (road == Road::NetModule) return write_cfg(std::move(writes), *h, addr);
        return write_cfg(std::move(writes), *h, CENTRAL_UNIT);
    }

    // Polls the stream once, on the worker, as the upload route does.
    std::optional<CfgWriteItem> poll(CfgWriteStream& s) {
        // Blocks the test thread until the item is there. The coroutine runs on the pool's worker,
        // the same executor the handlers are spawned on, so this must not be called from that
        // worker: it would wait for itself.
        return runtime::asio::co_spawn(pool_.worker(0), s.next(), runtime::asio::use_future).get();
    }

    // The writes that reached the bus (or the central unit) on this road, in order.
    std::vector<Write> writes_seen(Road road) {
        std::vector<Write> out;
        for (auto& e : sim_.wire_log()) {
            // Replies are logged too; counting just the incoming frames keeps one entry per write.
            if (e["dir"] != "in") continue;
            const std::string side = e["side"];
            if (road == Road::Central) {
                // The central unit's writes carry the memory in the command: 22 is a ram write and
                // 24 an eeprom write. The name is therefore derived from the command, while module
                // writes below take it from the log's own field.
                if (side == "gateway" && (e.value("cmd", "") == "22" || e.value("cmd", "") == "24")) {
                    out.emplace_back(e["cmd"] == "22" ? "ram" : "eeprom", e["param"], e["value"]);
                }
                continue;
            }
            // Module frames through the gateway are logged under command 27, reads and writes
            // alike, so the request kind has to be checked as well.
            const bool on_road =
                road == Road::Serial ? side == "serial" : side == "gateway" && e.value("cmd", "") == "27";
            if (on_road && e.value("req", "") == "write") out.emplace_back(e["mem"], e["param"], e["value"]);
        }
        return out;
    }

    // Members are destroyed in reverse order: the registry state first, then the worker pool, and
    // the simulator last, so the bus outlives the handlers' side of the test.
    vadu_testing::SimProcess sim_;
    runtime::WorkerPool pool_{1};
    std::shared_ptr<State> state_;
};

}  // namespace

TEST_F(CfgStreams, OneWritePerEntryInListOrderAndNoneAhead) {
    for (Road road : {Road::Serial, Road::NetModule, Road::Central}) {
        SCOPED_TRACE(road_name(road));
        sim_.clear_log();
        auto stream = open(road, example_writes());
        EXPECT_EQ(stream.size(), kExpected.size());
        // Gives a stream that would write ahead of its first poll the time to be caught doing so.
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(writes_seen(road).empty()) << "nothing is written before the first poll";

        for (std::size_t i = 0; i < kExpected.size(); ++i) {
            auto item = poll(stream);
            // An assertion and not an expectation, because the item is dereferenced just below.
            ASSERT_TRUE(item.has_value()) << i;
            // The reply is expected to echo the value written, so entry 1 (eeprom 32) must yield
            // value 3 with the success flag set.
            const auto value = static_cast<std::uint16_t>(std::get<2>(kExpected[i]));
            EXPECT_EQ(*item, CfgWriteItem(WriteReply{value, true})) << i;
            // The next entry is queued only when this one's item has been taken.
            EXPECT_EQ(writes_seen(road).size(), i + 1) << i;
        }
        // The end shows as an empty item on the poll after the last entry: seven items, then
        // nullopt on the eighth poll.
        EXPECT_EQ(poll(stream), std::nullopt);
        EXPECT_TRUE(stream.ended());
        EXPECT_EQ(writes_seen(road), kExpected);
    }
    // The closing write decides what ram 0 holds: 0xFFFF, not the 1 written just before it. In the
    // same way ram 18 ends at 5 and not at the leading 0.
    EXPECT_EQ(sim_.get_memory("00:05", "ram", 0), 0xFFFF);
    EXPECT_EQ(sim_.get_memory("00:05", "eeprom", 128), 0xFF);
    EXPECT_EQ(sim_.get_memory("central", "eeprom", 32), 3);
    EXPECT_EQ(sim_.get_memory("central", "ram", 18), 5);
}

TEST_F(CfgStreams, ErrorItemsKeepComingUntilTheEnd) {
    // No module answers at 00:09, over either road: one Silent item per entry.
    for (Road road : {Road::Serial, Road::NetModule}) {
        SCOPED_TRACE(road_name(road));
        sim_.clear_log();
        auto stream = open(road, example_writes(), BusAddr::module(0, 9));
        std::size_t items = 0;
        // The loop relies on the stream ending by itself: an error item is still an item, and only
        // nullopt stops it.
        while (auto item = poll(stream)) {
            EXPECT_EQ(*item, CfgWriteItem(BusError::Silent)) << items;
            ++items;
        }
        EXPECT_EQ(items, kExpected.size());
        EXPECT_EQ(writes_seen(road), kExpected) << "every entry was tried, in list order";
    }

    // A module that answers another value: the item says so, and the stream goes on.
    sim_.set_fault({{"kind", "write_value"}, {"value", 0x0042}, {"addr", "00:05"}, {"once", true}});
    // The fault applies once, so it hits the first of these two writes: 7 is sent, 0x0042 comes
    // back and the flag is false. The second write sends 8 and gets 8.
    auto stream = open(Road::Serial, {{300, 7, MemType::Ram}, {301, 8, MemType::Ram}});
    EXPECT_EQ(poll(stream), CfgWriteItem(WriteReply{0x0042, false}));
    EXPECT_EQ(poll(stream), CfgWriteItem(WriteReply{8, true}));
    EXPECT_EQ(poll(stream), std::nullopt);
}

TEST_F(CfgStreams, DroppingTheStreamWritesNothingMore) {
    for (Road road : {Road::Serial, Road::NetModule, Road::Central}) {
        SCOPED_TRACE(road_name(road));
        sim_.clear_log();
        {
            auto stream = open(road, example_writes());
            EXPECT_TRUE(poll(stream).has_value());
            EXPECT_TRUE(poll(stream).has_value());
        }
        // The stream is gone by now; the wait lets a write that was still queued reach the log
        // before it is compared.
        std::this_thread::sleep_for(200ms);
        // Two polls, two writes: the zero to ram 18 and the 3 to eeprom 32.
        EXPECT_EQ(writes_seen(road), std::vector<Write>(kExpected.begin(), kExpected.begin() + 2));
    }
}

TEST(CfgStreamHandlerFailure, YieldsOneFailureItemAndEnds) {
    runtime::WorkerPool pool(1);
    const struct {
        bool handler_runs;  // takes tasks and drops them unanswered; else the queue is closed
        HandlerFailure failure;
        const char* text;
    } cases[] = {
        {false, HandlerFailure::SendFailed, "Error sending task to handler"},
        {true, HandlerFailure::ReceiveFailed, "Error receiving result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case, so the comparison at the end sees this case's log entries
        // alone.
        logging::LogCapture logs;
        auto [tx, rx] = runtime::make_mpsc<BusTask>(10);
        if (c.handler_runs) {
            runtime::asio::co_spawn(
                pool.worker(0),
                [](runtime::MpscReceiver<BusTask> rx) -> runtime::awaitable<void> {
                    // Each received task is destroyed at the end of the loop's pass, and its reply
                    // end with it; that is what the stream sees as a failed receive.
                    while (auto task = co_await rx.recv()) {}
                }(std::move(rx)),
                runtime::asio::detached);
        } else {
            // Moving the receiver into a local that dies at the closing brace closes the queue
            // before the stream sends anything.
            auto gone = std::move(rx);
        }
        auto stream = write_cfg(example_writes(), TaskSender{std::move(tx)}, BusAddr::module(0, 5));
        auto poll = [&] {
            return runtime::asio::co_spawn(pool.worker(0), stream.next(), runtime::asio::use_future).get();
        };
        EXPECT_EQ(poll(), CfgWriteItem(c.failure));
        EXPECT_EQ(poll(), std::nullopt);
        EXPECT_EQ(handler_failure_text(c.failure), c.text);
        // The whole list is compared, so the failure must be logged exactly once although the
        // stream was polled twice.
        EXPECT_EQ(logs.entries("vadu_server::vadu_handler::handler"),
                  (std::vector<logging::LogCapture::Entry>{
                      {logging::Level::Error, "vadu_server::vadu_handler::handler", c.text}}));
    }
}
