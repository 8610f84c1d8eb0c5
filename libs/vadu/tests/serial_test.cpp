// The serial road against the simulated bus on a pseudo-terminal: the transport, and every
// module task through the bus operations.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include <sched.h>

#include "logging/log.hpp"
#include "run_on_context.hpp"
#include "runtime/runtime.hpp"
#include "vadu/bus_ops.hpp"
#include "vadu/serial.hpp"
#include "vadu_testing/reply_window_priority.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using vadu_tests::run;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

json modules() {
    return {{"modules",
             {{{"addr", "00:05"}, {"model", "DMA"}, {"version", "3.86"}, {"ram", {{"5", 0x1234}}}},
              {{"addr", "00:07"}, {"model", "IOA"}, {"version", "1.2"}, {"silent_on_range", true}},
              {{"addr", "01:12"}, {"model", "IOB"}, {"version", "2.0.1"}, {"suffix", "0AF"}, {"extended", "short"}}}}};
}

// The task outcome and the cache update of one task.
template <class T>
struct Outcome {
    std::optional<BusResult<T>> reply;
    std::optional<CacheUpdate> update;
};

class SerialRoad : public ::testing::Test {
protected:
    explicit SerialRoad(std::vector<std::string> flags = {"--serial"}, std::uint32_t baud = 300)
        : sim_(modules(), std::move(flags)), conn_(new_serial_connection(sim_.serial_path(), baud)) {}

    // Runs `task` (whose reply receiver is rx) and collects both results.
    template <class T>
    Outcome<T> execute(BusTask task, ReplyReceiver<T> rx) {
        return run(ctx_,
                   [](BusTask task, ReplyReceiver<T> rx, SerialConnection& conn,
                      ValueCache& cache) -> runtime::awaitable<Outcome<T>> {
                       Outcome<T> out;
                       out.update = co_await execute_task(std::move(task), conn, cache);
                       auto reply = co_await rx.recv();  // nullopt for a task without a reply channel
                       if (reply) out.reply = std::move(*reply);
                       co_return out;
                   }(std::move(task), std::move(rx), conn_, cache_));
    }

    BusResult<std::uint16_t> read(BusAddr addr, MemType mem, Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        return *execute(ReadParam{addr, mem, p, std::move(tx)}, std::move(rx)).reply;
    }

    BusResult<Words> read_range(BusAddr addr, MemType mem, ParamRange r, StopCondition stop = StopCondition::None) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        return *execute(ReadParamRange{addr, mem, r, stop, std::move(tx)}, std::move(rx)).reply;
    }

    BusResult<Bytes> general(Bytes msg, bool expect_reply) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Bytes>>();
        return *execute(GeneralMessage{std::move(msg), expect_reply, std::move(tx)}, std::move(rx)).reply;
    }

    // The request frames the simulator received, as hex texts.
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (auto& e : sim_.wire_log()) {
            if (e["dir"] == "in") out.push_back(e["hex"]);
        }
        return out;
    }

    runtime::asio::io_context ctx_;
    vadu_testing::SimProcess sim_;
    SerialConnection conn_;
    ValueCache cache_;
};

class SerialRoadEcho : public SerialRoad {
protected:
    SerialRoadEcho() : SerialRoad({"--serial", "--echo"}) {}
};

// 4800 baud with the line's time modelled, through an interface that does not echo: a
// 10-byte write request alone is 22.9 ms on the line, longer than T (21 ms). These checks time
// the reply window itself, so they run alone (RUN_SERIAL in CMakeLists.txt) and the thread
// reading the reply runs at the simulator's priority where the machine permits.
class SerialRoadAt4800 : public SerialRoad {
protected:
    SerialRoadAt4800() : SerialRoad({"--serial", "--baud", "4800", "--wire-time"}, 4800) {}

    // One exchange of a request of `request_bytes` whose reply must be taken in the window. A
    // loaded machine (a virtual one above all) can stall the simulator, or the pty between it
    // and us, for longer than the window, at real-time priority too; the exchange then fails
    // only once it has waited the whole window (the request's wire time and T). Such an attempt
    // is made again once the simulator has served the late request and its answer is out, at
    // most five times in all. A window that closes early fails before its time, at once.
    template <class F>
    auto in_window(std::size_t request_bytes, F exchange) {
        const auto window = std::chrono::microseconds(request_bytes * 11 * 1'000'000 / 4800) + serial_timeout(4800);
        for (int attempt = 1;; ++attempt) {
            const auto before = served().first;
            const auto start = std::chrono::steady_clock::now();
            auto result = exchange();
            const auto took = std::chrono::steady_clock::now() - start;
            if (result.ok() || attempt == 5 || took < window) return result;
            std::cerr << "attempt " << attempt << ": " << debug_bus_error(result.error()) << " after the whole window ("
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms); the machine stalled\n";
            for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
                auto [requests, answering] = served();
                if (requests > before && !answering) break;
            }
        }
    }

    // The requests the simulator has served, and whether it is still sending its last answer.
    std::pair<std::size_t, bool> served() {
        std::size_t requests = 0;
        bool answering = false;
        for (auto& e : sim_.wire_log()) {
            if (e["dir"] == "in") ++requests;
            if (e["dir"] == "out") answering = !e.contains("end");
        }
        return {requests, answering};
    }

    vadu_testing::ReplyWindowPriority priority_;
};

}  // namespace

TEST(SerialTimeout, FollowsTheBaudRate) {
    const std::pair<std::uint32_t, int> cases[] = {{300, 55},  {600, 37},  {1200, 28},  {2400, 23},
                                                   {4800, 21}, {9600, 20}, {19200, 19}, {38400, 19}};
    for (auto [baud, ms] : cases) EXPECT_EQ(serial_timeout(baud).count(), ms) << baud;
}

TEST_F(SerialRoad, ReadsAndWritesParametersAndBits) {
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(requests(), std::vector<std::string>{"C0 05 30 35 BC 59"});

    auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
    auto w = execute(WriteParam{BusAddr::module(0, 5), MemType::Eeprom, 300, 0x00FF, std::move(tx)}, std::move(rx));
    EXPECT_EQ(*w.reply, BusResult<WriteReply>(WriteReply{0x00FF, true}));
    ASSERT_TRUE(w.update && std::holds_alternative<cache_update::ReadParam>(*w.update));
    EXPECT_EQ(std::get<cache_update::ReadParam>(*w.update).result, BusResult<std::uint16_t>(0x00FF));
    EXPECT_EQ(sim_.get_memory("00:05", "eeprom", 300), 0x00FF);

    // A write the module answers with another value succeeds with write_successful false.
    sim_.set_fault({{"kind", "write_value"}, {"value", 7}, {"once", true}});
    auto [tx2, rx2] = runtime::make_oneshot<BusResult<WriteReply>>();
    auto w2 = execute(WriteParam{BusAddr::module(0, 5), MemType::Ram, 1, 0x1234, std::move(tx2)}, std::move(rx2));
    EXPECT_EQ(*w2.reply, BusResult<WriteReply>(WriteReply{7, false}));

    sim_.clear_log();
    auto [tx3, rx3] = runtime::make_oneshot<BusResult<WriteReply>>();
    auto b = execute(WriteParamBit{BusAddr::module(0, 5), MemType::Ram, 7, 3, true, std::move(tx3)}, std::move(rx3));
    EXPECT_EQ(*b.reply, BusResult<WriteReply>(WriteReply{0x0008, true}));
    EXPECT_EQ(requests(), std::vector<std::string>{"C0 05 38 37 53 33 BC 49"});
}

TEST_F(SerialRoad, EnquiriesInBothForms) {
    auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
    auto t = execute(TypeEnquire{BusAddr::module(0, 5), std::move(tx)}, std::move(rx));
    EXPECT_EQ(*t.reply, BusResult<std::string>(std::string("DMA V3.86")));
    ASSERT_TRUE(t.update && std::holds_alternative<cache_update::TypeEnquire>(*t.update));

    auto [tx2, rx2] = runtime::make_oneshot<BusResult<ExtendedDeviceInfo>>();
    auto full = execute(ExtendedEnquire{BusAddr::module(0, 5), std::move(tx2)}, std::move(rx2));
    ASSERT_TRUE(full.reply->ok());
    ASSERT_TRUE(full.reply->value().is_full());
    auto& f = std::get<ExtendedDeviceInfo::Full>(full.reply->value().form);
    EXPECT_TRUE(f.device_type.is(Model::Dma));
    EXPECT_EQ(f.fw_ver, (Version{3, 86, 0}));
    EXPECT_EQ(f.option, 21);

    auto [tx3, rx3] = runtime::make_oneshot<BusResult<ExtendedDeviceInfo>>();
    auto shrt = execute(ExtendedEnquire{BusAddr::module(1, 12), std::move(tx3)}, std::move(rx3));
    ASSERT_TRUE(shrt.reply->ok());
    ASSERT_FALSE(shrt.reply->value().is_full());
    auto& s = std::get<ExtendedDeviceInfo::Short>(shrt.reply->value().form);
    EXPECT_EQ(fmt_device_type(s.device_type), "IOB");
    EXPECT_EQ(fmt_version(s.version), "2.0.1");
    EXPECT_EQ(s.suffix, 0x0AF);
}

TEST_F(SerialRoad, SilenceAfterTheTimeOutAndBrokenReplies) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(BusAddr::module(0, 20), MemType::Ram, 1).error(), BusError::Silent);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    sim_.set_fault({{"kind", "bad_checksum"}, {"once", true}});
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5).error(), BusError::InvalidReply);
    sim_.set_fault({{"kind", "cut_reply"}, {"bytes", 3}, {"once", true}});
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5).error(), BusError::InvalidReply);
    // Bytes after the checksum stay behind and are cleared by the next exchange.
    sim_.set_fault({{"kind", "extra_bytes"}, {"once", true}});
    EXPECT_TRUE(read(BusAddr::module(0, 5), MemType::Ram, 5).ok());
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5), BusResult<std::uint16_t>(0x1234));
}

TEST_F(SerialRoad, RangeReadsChunkOrFallBackToSingleParameters) {
    // Nothing known about the module: one parameter per frame.
    sim_.command({{"cmd", "set_memory"},
                  {"addr", "00:05"},
                  {"mem", "ram"},
                  {"param", 0},
                  {"values", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}});
    auto words = read_range(BusAddr::module(0, 5), MemType::Ram, {0, 3});
    EXPECT_EQ(words, BusResult<Words>(Words{1, 2, 3}));
    EXPECT_EQ(requests().size(), 3u);

    // With the module's identity cached, RAM ranges go in chunks of up to 16.
    cache_.units[BusAddr::module(0, 5)].type_enquiry = Timed<std::string>{CacheClock::now(), std::string("DMA V3.86")};
    sim_.clear_log();
    words = read_range(BusAddr::module(0, 5), MemType::Ram, {0, 17});
    ASSERT_TRUE(words.ok());
    EXPECT_EQ(words->size(), 17u);
    EXPECT_EQ(requests(), (std::vector<std::string>{"C0 05 30 30 4C 46 BC 4C", "C0 05 31 30 BC 5D"}));

    // An old module keeps silent on the long form: the read starts again one at a time.
    cache_.units[BusAddr::module(0, 7)].type_enquiry = Timed<std::string>{CacheClock::now(), std::string("IOA V1.2")};
    sim_.clear_log();
    words = read_range(BusAddr::module(0, 7), MemType::Ram, {0, 4});
    EXPECT_EQ(words, BusResult<Words>(Words{0, 0, 0, 0}));
    EXPECT_EQ(requests().size(), 5u);  // the silent chunk, then four single reads
}

TEST_F(SerialRoad, TextsEndAtTheFirstZeroByte) {
    // The module name of a damper module, read as the agent reads it.
    auto words = read_range(BusAddr::module(0, 5), MemType::Eeprom, {256, 272}, StopCondition::NullByte);
    ASSERT_TRUE(words.ok());
    EXPECT_EQ(params_to_string(*words), "DMA_001 V3.86");
    EXPECT_EQ(words->size(), 7u);  // 13 characters: the seventh word ends with the zero byte

    auto [tx, rx] = runtime::make_oneshot<BusResult<WriteRangeReply>>();
    auto text = string_to_params("Hi!", 4);
    auto w = execute(WriteParamRange{BusAddr::module(0, 5), MemType::Ram, {40, 44}, text.words, std::move(tx)},
                     std::move(rx));
    ASSERT_TRUE(w.reply->ok());
    EXPECT_TRUE(w.reply->value().write_successful);
    EXPECT_EQ(w.reply->value().data, (Words{0x4869, 0x2100, 0, 0}));
    EXPECT_EQ(params_to_string(*read_range(BusAddr::module(0, 5), MemType::Ram, {40, 44}, StopCondition::NullByte)),
              "Hi!");
}

TEST_F(SerialRoad, GeneralMessagesPassBytesUnchanged) {
    // The caller's frame goes out as written; the reply comes back undecoded.
    auto frame = Bytes{0xC0, 0x05, 0x30, 0x35, 0xBC, 0x59};
    EXPECT_EQ(general(frame, true), BusResult<Bytes>(Bytes{0x31, 0x32, 0x33, 0x34, 0xB8, 0x7D}));
    logging::LogCapture logs;
    auto absent = Bytes{0xC0, 0x20, 0x05, 0xBC, 0x1E};
    EXPECT_EQ(general(absent, false), BusResult<Bytes>(Bytes{}));
    EXPECT_TRUE(logs.contains(logging::Level::Trace, "vadu::serial", "No VADU reply"));
    EXPECT_EQ(general(absent, true).error(), BusError::Silent);
    EXPECT_EQ(general({}, true).error(), BusError::FailedSending);
}

TEST_F(SerialRoadEcho, EchoIsCheckedBeforeTheReply) {
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5), BusResult<std::uint16_t>(0x1234));
    sim_.set_fault({{"kind", "wrong_echo"}, {"once", true}});
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5).error(), BusError::FailedSending);
    sim_.set_fault({{"kind", "cut_echo"}, {"once", true}});
    EXPECT_EQ(read(BusAddr::module(0, 5), MemType::Ram, 5).error(), BusError::FailedSending);

    logging::LogCapture logs;
    auto absent = Bytes{0xC0, 0x20, 0x05, 0xBC, 0x1E};
    EXPECT_EQ(general(absent, false), BusResult<Bytes>(Bytes{}));
    EXPECT_TRUE(logs.contains(logging::Level::Trace, "vadu::serial", "Recieved VADU reply: []"));
    EXPECT_EQ(general(absent, true).error(), BusError::Silent);
    // An echo is cut at 161 bytes, so a longer message never passes the echo check.
    Bytes longer(170, 0x30);
    longer[0] = 0xC0;
    EXPECT_EQ(general(longer, true).error(), BusError::FailedSending);
}

TEST_F(SerialRoadAt4800, TheReplyWindowOpensWhenTheRequestHasLeftTheLine) {
    auto written = in_window(10, [&] {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        return *execute(WriteParam{BusAddr::module(0, 5), MemType::Ram, 300, 0x1234, std::move(tx)}, std::move(rx))
                    .reply;
    });
    ASSERT_TRUE(written.ok()) << debug_bus_error(written.error());
    EXPECT_EQ(written.value(), (WriteReply{0x1234, true}));
    EXPECT_GE(requests().at(0).size(), 10u * 3 - 1);  // at least ten bytes (as hex): longer than T
    EXPECT_EQ(in_window(6, [&] { return read(BusAddr::module(0, 5), MemType::Ram, 300); }),
              BusResult<std::uint16_t>(0x1234));
    // Still T after that: a module that never answers is silent.
    EXPECT_EQ(read(BusAddr::module(0, 9), MemType::Ram, 5).error(), BusError::Silent);
}

TEST_F(SerialRoadAt4800, TheReaderRunsAtTheSimulatorsPriority) {
    if (!priority_.raised()) GTEST_SKIP() << "real-time priority is not permitted here";
    // The exchange's reads run on the blocking pool, whose threads are made as jobs come.
    auto policy = run(ctx_, runtime::run_blocking([] { return ::sched_getscheduler(0); }));
    EXPECT_EQ(policy, SCHED_FIFO);
}

TEST_F(SerialRoad, OnePortOneHolderAndReopeningAfterDisconnect) {
    EXPECT_TRUE(read(BusAddr::module(0, 5), MemType::Ram, 5).ok());
    // A second connection to the same port at another rate cannot open it.
    auto other = new_serial_connection(sim_.serial_path(), 9600);
    ValueCache cache;
    auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    auto second = run(ctx_,
                      [](SerialConnection& c, ValueCache& cache, ReplySender<std::uint16_t> tx,
                         ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<BusResult<std::uint16_t>> {
                          BusTask task = ReadParam{BusAddr::module(0, 5), MemType::Ram, 5, std::move(tx)};
                          co_await execute_task(std::move(task), c, cache);
                          co_return *co_await rx.recv();
                      }(other, cache, std::move(tx), std::move(rx)));
    EXPECT_EQ(second.error(), BusError::CentralUnreachable);

    execute<std::uint16_t>(Disconnect{}, {});
    EXPECT_FALSE(conn_.port);
    auto again = read(BusAddr::module(0, 5), MemType::Ram, 5);  // opens again
    EXPECT_TRUE(again.ok()) << (again.ok() ? "" : debug_bus_error(again.error()));
}

TEST_F(SerialRoad, CentralUnitIsTheIdentityOfThePort) {
    const std::string path = sim_.serial_path();
    using P = io::PortInfo;
    const std::pair<P, std::string> cases[] = {
        {P{path, P::Type::Usb, 0x1234, 0x5678, "FT232R USB UART"}, "NPA"},
        {P{path, P::Type::Usb, 0x0403, 0x6001, "Something else"}, "NPA"},
        {P{path, P::Type::Usb, 0x0403, 0x6015, "Other adapter"}, "Unknown"},
        {P{path, P::Type::Native, {}, {}, {}}, "NPB"},
    };
    for (const auto& [info, type] : cases) {
        io::set_port_lister(
            [info = info] { return errors::Result<std::vector<P>, io::SerialError>(std::vector<P>{info}); });
        auto [tx, rx] = runtime::make_oneshot<BusResult<CentralUnitResponse>>();
        auto r = execute(GetCentralUnit{std::move(tx)}, std::move(rx));
        ASSERT_TRUE(r.reply->ok()) << type;
        EXPECT_EQ(fmt_device_type(r.reply->value().device_type), type);
        EXPECT_FALSE(r.reply->value().version);
        EXPECT_FALSE(r.update);
    }
    io::set_port_lister([] {
        return errors::Result<std::vector<P>, io::SerialError>(
            std::vector<P>{{"/dev/ttyS9", P::Type::Native, {}, {}, {}}});
    });
    auto [tx, rx] = runtime::make_oneshot<BusResult<CentralUnitResponse>>();
    EXPECT_EQ(execute(GetCentralUnit{std::move(tx)}, std::move(rx)).reply->error(), BusError::CentralUnreachable);
    io::set_port_lister({});
}
