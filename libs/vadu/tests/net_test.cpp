// The gateway connection against the simulator's gateway on 127.0.0.1: greeting, the bus
// handle, sequence numbers, the exchange with its deadline and single reconnect, and the
// general message "27" that carries module frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_test_support.hpp"
#include "logging/log.hpp"
#include "vadu/bus_ops.hpp"

using namespace vadu;
using namespace net_test;

namespace {

class NetRoad : public GatewayRoad {
protected:
    BusResult<std::uint16_t> read_module(BusAddr addr, MemType mem, Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        run(execute_task(ReadParam{addr, mem, p, std::move(tx)}, conn_, cache_));
        return std::move(*run(rx.recv()));
    }
    BusResult<std::uint16_t> read_p5() { return read_module(BusAddr::module(0, 5), MemType::Ram, 5); }
    BusResult<BusStatus> bus_status() { return run(read_bus_status(conn_)); }
    BusResult<Bytes> general(Bytes frame, bool no_reply = false) {
        return run(send_general_msg(conn_, std::move(frame), no_reply));
    }

    // Runs a module task and gives its answer.
    template <class T, class Task>
    BusResult<T> module_task(Task task, ReplyReceiver<T> rx) {
        run(execute_task(std::move(task), conn_, cache_));
        return std::move(*run(rx.recv()));
    }
};

const Bytes kReadP5Frame = hex("C0 05 30 35 BC 59");

}  // namespace

TEST_F(NetRoad, FirstModuleReadGreetsOpensTheBusAndCarriesTheFrame) {
    EXPECT_EQ(read_p5(), BusResult<std::uint16_t>(0x1234));

    // The whole conversation, byte for byte.
    std::vector<std::pair<std::string, std::string>> wire;
    for (auto& e : sim_.wire_log()) {
        if (e["side"] == "gateway" && e["dir"] != "event") wire.emplace_back(e["dir"], e["hex"]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"out", "56 41 44 55"},
        {"in", "02 30 31 01 32 01 31 01 34 38 30 30 01 96"},
        {"out", "02 32 01 31 01 67"},
        {"in", "02 32 37 01 33 01 31 01 30 01 30 01 30 01 40 01 43 30 30 35 33 30 33 35 42 43 35 39 01 3D"},
        {"out", "02 33 01 40 01 33 31 33 32 33 33 33 34 42 38 37 44 01 03"},
    };
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(conn_.bus_handle, std::optional<std::uint8_t>(1));
}

TEST_F(NetRoad, NumbersRequestsAcrossCommandsReconnectsAndDisconnects) {
    // A first request without a bus handle goes out with number 1.
    ASSERT_TRUE(run(central_type_enquiry(conn_)));
    ASSERT_TRUE(bus_status());
    // The first handle-carrying request: its own number is skipped, "01" takes the next.
    ASSERT_TRUE(read_p5());
    ASSERT_TRUE(read_p5());  // a reused connection keeps its handle
    EXPECT_EQ(numbered(), (std::vector<std::string>{"28:1", "32:2", "01:4", "27:5", "27:6"}));
    EXPECT_EQ(accepted(), 1u);

    // A disconnect closes the stream and forgets the handle, but the counter goes on.
    disconnect_net(conn_);
    EXPECT_FALSE(conn_.stream);
    EXPECT_FALSE(conn_.bus_handle);
    sim_.clear_log();
    ASSERT_TRUE(read_p5());
    EXPECT_EQ(numbered(), (std::vector<std::string>{"01:8", "27:9"}));
    EXPECT_EQ(requests().front()["conn"], 2);
}

TEST_F(NetRoad, SequenceNumbersWrapAfter255) {
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(bus_status()) << i;
    auto seen = requests();
    ASSERT_EQ(seen.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i]["seq"], (i + 1) % 256) << i;
    EXPECT_EQ(conn_.seq, 300 % 256);
}

TEST_F(NetRoad, ReconnectsExactlyOnceAfterAFailedWrite) {
    ASSERT_TRUE(read_p5());  // "01":2, "27":3 on connection 1
    gateway_fault({{"kind", "reset"}, {"command", "27"}, {"after", 1}, {"once", true}});
    ASSERT_TRUE(read_p5());  // "27":4, then the gateway resets the connection
    await_closed(1);

    // The write fails on the reset stream: one fresh connection, a fresh "01", a new number.
    EXPECT_EQ(read_p5(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(accepted(), 2u);
    std::vector<std::string> second;
    for (auto& e : requests()) {
        if (e["conn"] == 2) second.push_back(fmt::format("{}:{}", e["cmd"].get<std::string>(), e["seq"].dump()));
    }
    // 5 went to the dead stream, 6 was built without a handle and never sent.
    EXPECT_EQ(second, (std::vector<std::string>{"01:7", "27:8"}));
}

TEST_F(NetRoad, AFailedReconnectIsTheResultAndTheNextRequestTriesAgain) {
    ASSERT_TRUE(read_p5());
    gateway_fault({{"kind", "reset"}, {"command", "27"}, {"after", 1}, {"once", true}});
    ASSERT_TRUE(read_p5());
    await_closed(1);
    gateway_fault({{"kind", "greeting"}, {"mode", "short"}, {"once", true}});

    logging::LogCapture logs;
    // The reconnect meets a gateway that says three bytes and closes: no third connection.
    EXPECT_EQ(read_p5(), BusResult<std::uint16_t>(errors::err(BusError::NetworkError)));
    EXPECT_TRUE(logs.count("Unknown error kind when using VADU: ") >= 1);
    EXPECT_EQ(accepted(), 2u);
    EXPECT_FALSE(conn_.bus_handle);

    // The dead stream stayed in place; the next request fails on it and reconnects once more.
    EXPECT_EQ(read_p5(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(accepted(), 3u);
}

TEST_F(NetRoad, GreetingsOtherThanVaduAndSilentGatewaysFail) {
    {
        gateway_fault({{"kind", "greeting"}, {"mode", "other"}, {"hex", "56 41 44 58"}, {"once", true}});
        EXPECT_EQ(run(connect_gateway(conn_)), BusResult<void>(errors::err(BusError::VaduNetError)));
        EXPECT_FALSE(conn_.stream);  // the new stream is closed, none was there before
    }
    {
        logging::LogCapture logs;
        gateway_fault({{"kind", "greeting"}, {"mode", "none"}, {"once", true}});
        EXPECT_EQ(run(connect_gateway(conn_)), BusResult<void>(errors::err(BusError::NetworkError)));
        EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net", "Timeout when recieving VADU Net response"));
    }
    ASSERT_TRUE(run(connect_gateway(conn_)));
    ASSERT_TRUE(conn_.stream);
    auto kept = conn_.stream;
    // A failed connect leaves the previous stream in place and the handle cleared.
    gateway_fault({{"kind", "greeting"}, {"mode", "other"}, {"once", true}});
    conn_.bus_handle = 1;
    EXPECT_FALSE(run(connect_gateway(conn_)));
    EXPECT_EQ(conn_.stream, kept);
    EXPECT_FALSE(conn_.bus_handle);
}

TEST(NetConnect, RefusedConnectionsAreUnreachable) {
    // A port on loopback that nobody listens on.
    runtime::asio::io_context ctx;
    std::uint16_t port;
    {
        runtime::asio::ip::tcp::acceptor a(ctx, loopback(0));
        port = a.local_endpoint().port();
    }
    auto conn = new_net_connection(loopback(port));
    EXPECT_EQ(run(ctx, connect_gateway(conn)), BusResult<void>(errors::err(BusError::CentralUnreachable)));
    EXPECT_EQ(run(ctx, read_bus_status(conn)), BusResult<BusStatus>(errors::err(BusError::CentralUnreachable)));
    EXPECT_EQ(conn.seq, 0);  // nothing was built
}

TEST_F(NetRoad, SkipsJunkAndStaleRepliesWithinTheDeadline) {
    ASSERT_TRUE(bus_status());  // 1
    logging::LogCapture logs;
    gateway_fault({{"kind", "stale"}, {"command", "32"}, {"offset", 1}, {"once", true}});
    gateway_fault({{"kind", "junk"}, {"command", "32"}, {"once", true}});
    EXPECT_TRUE(bus_status());  // 2
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net",
                              "Got response to VADU Net msg: 1 when recieving response to 2"));
}

TEST_F(NetRoad, ALateReplyIsANetworkErrorAndIsSkippedByTheNextExchange) {
    ASSERT_TRUE(bus_status());  // 1
    gateway_fault({{"kind", "delay"}, {"command", "32"}, {"ms", 2300}, {"once", true}});
    logging::LogCapture logs;
    EXPECT_EQ(bus_status(), BusResult<BusStatus>(errors::err(BusError::NetworkError)));  // 2
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net", "Timeout when recieving VADU Net response"));
    EXPECT_TRUE(conn_.stream);  // a failed read leaves the stream open

    std::this_thread::sleep_for(500ms);  // the late reply is in by now
    logs.clear();
    EXPECT_TRUE(bus_status());  // 3
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net",
                              "Got response to VADU Net msg: 2 when recieving response to 3"));
    EXPECT_EQ(accepted(), 1u);
}

TEST(NetDeadline, StaleRepliesDoNotExtendIt) {
    // The peer answers with a stale reply 1.5 s after the request and with the right one 1 s
    // later: past the deadline, which counts from the write, not from the stale reply.
    ScriptedGateway peer([](ScriptedGateway&, int fd) {
        ScriptedGateway::send_all(fd, {'V', 'A', 'D', 'U'});
        if (ScriptedGateway::read_request(fd, 2).empty()) return;
        std::this_thread::sleep_for(1500ms);
        ScriptedGateway::send_all(fd, ScriptedGateway::reply(0, {"0000"}));
        std::this_thread::sleep_for(1000ms);
        ScriptedGateway::send_all(fd, ScriptedGateway::reply(1, {"0000"}));
        ScriptedGateway::read_request(fd, 2);  // hold the connection until the client is done
    });
    runtime::asio::io_context ctx;
    auto conn = new_net_connection(loopback(peer.port()));
    logging::LogCapture logs;
    EXPECT_EQ(run(ctx, read_bus_status(conn)), BusResult<BusStatus>(errors::err(BusError::NetworkError)));
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net",
                              "Got response to VADU Net msg: 0 when recieving response to 1"));
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "vadu::net", "Timeout when recieving VADU Net response"));
    disconnect_net(conn);
}

TEST_F(NetRoad, RepliesThatBreakTheEnvelope) {
    ASSERT_TRUE(bus_status());
    logging::LogCapture logs;
    struct Case {
        json fault;
        BusError error;
    };
    const Case cases[] = {
        {{{"kind", "stx_inside"}}, BusError::VaduNetError},
        {{{"kind", "bad_checksum"}}, BusError::VaduNetError},
        {{{"kind", "fields"}, {"fields", {"01x1"}}}, BusError::VaduNetError},
        {{{"kind", "fields"}, {"fields", {"01010"}}}, BusError::VaduNetError},
        // One field more: cut after the second 0x01, the "X" taken for the checksum.
        {{{"kind", "extra_field"}}, BusError::VaduNetError},
        // One field fewer never completes.
        {{{"kind", "missing_field"}}, BusError::NetworkError},
    };
    for (const auto& c : cases) {
        json fault = c.fault;
        fault["command"] = "32";
        fault["once"] = true;
        gateway_fault(fault);
        EXPECT_EQ(bus_status(), BusResult<BusStatus>(errors::err(c.error))) << fault.dump();
        // Whatever was left in the stream is passed over by the next exchange.
        EXPECT_TRUE(bus_status()) << fault.dump();
    }
    EXPECT_EQ(logs.count("Got another response when reading response to msg: 2"), 1u);
    EXPECT_EQ(accepted(), 1u);
}

TEST_F(NetRoad, GeneralMessageFlagsDecideTheOutcome) {
    ASSERT_TRUE(general(kReadP5Frame));
    struct Case {
        int flags;
        BusResult<Bytes> result;
    };
    const Case cases[] = {
        {0x41, errors::err(BusError::Silent)},
        {0x03, errors::err(BusError::Silent)},  // bit 0 is tested first
        {0x42, errors::err(BusError::BusShorted)},
        {0x06, errors::err(BusError::BusShorted)},
        {0x44, errors::err(BusError::DoubleAddressing)},
        {0x0C, errors::err(BusError::DoubleAddressing)},
        {0x48, errors::err(BusError::FailedSending)},
        {0x10, hex("31 32 33 34 B8 7D")},  // bits 4 to 7 are not looked at
        {0x00, hex("31 32 33 34 B8 7D")},
    };
    logging::LogCapture logs;
    for (const auto& c : cases) {
        gateway_fault({{"kind", "flags"}, {"value", c.flags}, {"frame", "31 32 33 34 B8 7D"}, {"once", true}});
        EXPECT_EQ(general(kReadP5Frame), c.result) << c.flags;
    }
    EXPECT_TRUE(
        logs.contains(logging::Level::Trace, "vadu::net", "Recieved error: Silent error, module did not respond"));
    EXPECT_TRUE(logs.contains(logging::Level::Trace, "vadu::net", "Recieved error: VADU bus short circuit"));
    EXPECT_TRUE(logs.contains(logging::Level::Trace, "vadu::net", "Recieved VADU reply: [31, 32, 33, 34, B8, 7D]"));
    EXPECT_TRUE(
        logs.contains(logging::Level::Trace, "vadu::net", "Sending VADU Net gen msg: [C0, 05, 30, 35, BC, 59]"));

    // An empty frame field is an empty reply; lower-case hexadecimal is read as well.
    gateway_fault({{"kind", "flags"}, {"value", 0x40}, {"frame", ""}, {"once", true}});
    EXPECT_EQ(general(kReadP5Frame), BusResult<Bytes>(Bytes{}));
    const auto upper = general(hex("C0 05 05 BC 39"));
    ASSERT_TRUE(upper);
    gateway_fault({{"kind", "lower_hex"}, {"once", true}});
    EXPECT_EQ(general(hex("C0 05 05 BC 39")), upper);

    // A reply that the "27" layout rejects is logged whole.
    gateway_fault({{"kind", "fields"}, {"command", "27"}, {"fields", {"@", "XY"}}, {"once", true}});
    EXPECT_EQ(general(kReadP5Frame), BusResult<Bytes>(errors::err(BusError::VaduNetError)));
    EXPECT_EQ(logs.count("Unable to parse VADU Net gen msg response: [02, "), 1u);
}

TEST_F(NetRoad, NoReplyWantedStillWaitsForTheGatewaysReply) {
    ASSERT_TRUE(general(kReadP5Frame));
    sim_.clear_log();
    EXPECT_EQ(general(kReadP5Frame, true), BusResult<Bytes>(Bytes{}));
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0]["flags"], 0x41);
    gateway_fault({{"kind", "flags"}, {"value", 0x41}, {"once", true}});
    EXPECT_EQ(general(kReadP5Frame, true), BusResult<Bytes>(errors::err(BusError::Silent)));
}

TEST_F(NetRoad, ModuleTasksTravelAsGeneralMessages) {
    // An absent module: the gateway finds nobody on the bus.
    EXPECT_EQ(read_module(BusAddr::module(0, 9), MemType::Ram, 5),
              BusResult<std::uint16_t>(errors::err(BusError::Silent)));
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(module_task(TypeEnquire{BusAddr::module(0, 5), std::move(tx)}, std::move(rx)),
                  BusResult<std::string>(std::string("DMA V3.86")));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(
            module_task(WriteParam{BusAddr::module(0, 5), MemType::Eeprom, 300, 0x00FF, std::move(tx)}, std::move(rx)),
            BusResult<WriteReply>(WriteReply{0x00FF, true}));
        EXPECT_EQ(sim_.get_memory("00:05", "eeprom", 300), 0x00FF);
    }
    {
        sim_.command({{"cmd", "set_memory"}, {"addr", "00:05"}, {"mem", "ram"}, {"param", 20}, {"values", {1, 2, 3}}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        EXPECT_EQ(module_task(
                      ReadParamRange{BusAddr::module(0, 5), MemType::Ram, {20, 23}, StopCondition::None, std::move(tx)},
                      std::move(rx)),
                  BusResult<Words>(Words{1, 2, 3}));
    }
    {
        // The central unit's identity comes from "28" on a gateway.
        auto [tx, rx] = runtime::make_oneshot<BusResult<CentralUnitResponse>>();
        EXPECT_EQ(module_task(GetCentralUnit{std::move(tx)}, std::move(rx)),
                  BusResult<CentralUnitResponse>(CentralUnitResponse{DeviceType(Model::Ctr), Version{2, 12, 0}}));
    }
    {
        // A general message hands its bytes over unchecked.
        auto [tx, rx] = runtime::make_oneshot<BusResult<Bytes>>();
        EXPECT_EQ(module_task(GeneralMessage{kReadP5Frame, true, std::move(tx)}, std::move(rx)),
                  BusResult<Bytes>(hex("31 32 33 34 B8 7D")));
    }
    run(execute_task(Disconnect{}, conn_, cache_));
    EXPECT_FALSE(conn_.stream);
    auto t = trail();
    EXPECT_EQ(std::count(t.begin(), t.end(), "01"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "28"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "27"), static_cast<long>(t.size()) - 2);
}
