// The gateway connection's handler, reached through the registry as a route reaches it: every
// task kind over the simulator's gateway on 127.0.0.1, and the value cache in front of the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "cache_clock.hpp"
#include "runtime/asio.hpp"
#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/tasks.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const json kConfig = {
    {"modules", {{{"addr", "00:05"}, {"model", "DMA"}, {"version", "3.86"}, {"ram", {{"5", 0x1234}}}}}},
    {"central", {{"addr", "00:60"}, {"type_text", "CTR V2.12.0"}, {"ram", {{"5", 4660}, {"30", 8}}}}},
};

GatewayAddr loopback(std::optional<std::uint16_t> port, const char* ip = "127.0.0.1") {
    return GatewayAddr{runtime::asio::ip::make_address(ip), port};
}

class NetHandler : public ::testing::Test {
protected:
    NetHandler() : sim_(kConfig, {"--gateway"}), guard_(ctx_.get_executor()) {
        thread_ = std::thread([this] { ctx_.run(); });
        queue_ = get_or_spawn_net_handler(*state_, ctx_.get_executor(), loopback(sim_.gateway_port()));
    }
    ~NetHandler() override {
        // Dropping every sender ends the handler loop; the context then runs out of work.
        queue_.reset();
        state_.reset();
        guard_.reset();
        thread_.join();
    }

    // Sends one task as a route does and waits for its answer (nullopt: the channel closed).
    template <class T>
    std::optional<BusResult<T>> ask(BusTask task, ReplyReceiver<T> rx) {
        auto job = [](std::shared_ptr<TaskSender> q, BusTask task,
                      ReplyReceiver<T> rx) -> runtime::awaitable<std::optional<BusResult<T>>> {
            auto refused = co_await q->queue.send(std::move(task));
            if (refused) co_return std::nullopt;
            co_return co_await rx.recv();
        };
        return runtime::asio::co_spawn(ctx_, job(queue_, std::move(task), std::move(rx)), runtime::asio::use_future)
            .get();
    }
    void send(BusTask task) {
        auto job = [](std::shared_ptr<TaskSender> q, BusTask task) -> runtime::awaitable<void> {
            co_await q->queue.send(std::move(task));
        };
        runtime::asio::co_spawn(ctx_, job(queue_, std::move(task)), runtime::asio::use_future).get();
    }

    BusResult<std::uint16_t> read_central(Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        return *ask(ReadParam{CENTRAL_UNIT, MemType::Ram, p, std::move(tx)}, std::move(rx));
    }
    BusResult<std::uint16_t> read_module(BusAddr addr, Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        return *ask(ReadParam{addr, MemType::Ram, p, std::move(tx)}, std::move(rx));
    }

    // The commands the gateway received, in order.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (auto& e : sim_.wire_log()) {
            if (e["side"] == "gateway" && e["dir"] == "in" && e.contains("cmd")) out.push_back(e["cmd"]);
        }
        return out;
    }
    std::size_t count(const std::string& cmd) {
        auto c = commands();
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), cmd));
    }

    vadu_testing::SimProcess sim_;
    runtime::asio::io_context ctx_;
    runtime::asio::executor_work_guard<runtime::asio::io_context::executor_type> guard_;
    std::thread thread_;
    std::shared_ptr<State> state_ = make_state(TestCacheClock::now);
    std::shared_ptr<TaskSender> queue_;
};

}  // namespace

TEST(NetRegistry, OneHandlerPerGateway) {
    // Looking up starts a handler but sends nothing: no gateway needs to listen here.
    runtime::asio::io_context ctx;
    auto state = make_state();
    auto a = get_or_spawn_net_handler(*state, ctx.get_executor(), loopback(std::nullopt));
    EXPECT_EQ(get_or_spawn_net_handler(*state, ctx.get_executor(), loopback(1024)), a);
    // Lent from the registry, again when the thread has it in its memo; another registry
    // has its own.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(&handler_for(*state, ctx.get_executor(), loopback(1024)), a.get());
    auto other = make_state();
    const TaskSender* elsewhere = &handler_for(*other, ctx.get_executor(), loopback(1024));
    EXPECT_NE(elsewhere, a.get());
    EXPECT_EQ(get_or_spawn_net_handler(*other, ctx.get_executor(), loopback(std::nullopt)).get(), elsewhere);
    EXPECT_EQ(&handler_for(*state, ctx.get_executor(), loopback(std::nullopt)), a.get());
    EXPECT_EQ(get_or_spawn_net_handler(*state, ctx.get_executor(), loopback(std::nullopt)), a);
    EXPECT_NE(get_or_spawn_net_handler(*state, ctx.get_executor(), loopback(1025)), a);
    EXPECT_NE(get_or_spawn_net_handler(*state, ctx.get_executor(), loopback(std::nullopt, "127.0.0.2")), a);
}

TEST_F(NetHandler, EveryTaskKind) {
    const BusAddr m5 = BusAddr::module(0, 5);
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(ask(TypeEnquire{m5, std::move(tx)}, std::move(rx)), BusResult<std::string>(std::string("DMA V3.86")));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<ExtendedDeviceInfo>>();
        auto r = ask(ExtendedEnquire{m5, std::move(tx)}, std::move(rx));
        ASSERT_TRUE(r && r->ok());
        EXPECT_TRUE(r->value().device_type().is(Model::Dma));
    }
    EXPECT_EQ(read_module(m5, 5), BusResult<std::uint16_t>(0x1234));
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(ask(WriteParam{m5, MemType::Ram, 6, 42, std::move(tx)}, std::move(rx)),
                  BusResult<WriteReply>(WriteReply{42, true}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(ask(WriteParamBit{m5, MemType::Ram, 7, 15, true, std::move(tx)}, std::move(rx)),
                  BusResult<WriteReply>(WriteReply{0x8000, true}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteRangeReply>>();
        EXPECT_EQ(ask(WriteParamRange{m5, MemType::Ram, {10, 12}, {1, 2}, std::move(tx)}, std::move(rx)),
                  BusResult<WriteRangeReply>(WriteRangeReply{{1, 2}, true}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        EXPECT_EQ(ask(ReadParamRange{m5, MemType::Ram, {10, 12}, StopCondition::None, std::move(tx)}, std::move(rx)),
                  BusResult<Words>(Words{1, 2}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Bytes>>();
        EXPECT_EQ(ask(GeneralMessage{{0xC0, 0x05, 0x30, 0x35, 0xBC, 0x59}, true, std::move(tx)}, std::move(rx)),
                  BusResult<Bytes>(Bytes{'1', '2', '3', '4', 0xB8, 0x7D}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<CentralUnitResponse>>();
        EXPECT_EQ(ask(GetCentralUnit{std::move(tx)}, std::move(rx)),
                  BusResult<CentralUnitResponse>(CentralUnitResponse{DeviceType(Model::Ctr), Version{2, 12, 0}}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(ask(TypeEnquire{CENTRAL_UNIT, std::move(tx)}, std::move(rx)),
                  BusResult<std::string>(std::string("CTR V2.12.0")));
    }
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(4660));
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        EXPECT_EQ(
            ask(ReadParamRange{CENTRAL_UNIT, MemType::Ram, {4, 6}, StopCondition::None, std::move(tx)}, std::move(rx)),
            BusResult<Words>(Words{0, 4660}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(ask(WriteParam{CENTRAL_UNIT, MemType::Eeprom, 7, 99, std::move(tx)}, std::move(rx)),
                  BusResult<WriteReply>(WriteReply{99, true}));
        EXPECT_EQ(sim_.get_memory("central", "eeprom", 7), 99);
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(ask(WriteParamBit{CENTRAL_UNIT, MemType::Ram, 30, 0, true, std::move(tx)}, std::move(rx)),
                  BusResult<WriteReply>(WriteReply{9, true}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteRangeReply>>();
        EXPECT_EQ(ask(WriteParamRange{CENTRAL_UNIT, MemType::Ram, {40, 43}, {7, 8, 9}, std::move(tx)}, std::move(rx)),
                  BusResult<WriteRangeReply>(WriteRangeReply{{7, 8, 9}, true}));
    }
    {
        sim_.command({{"cmd", "set_gateway"}, {"status", "0101"}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<BusStatus>>();
        EXPECT_EQ(ask(ReadBusStatus{std::move(tx)}, std::move(rx)),
                  BusResult<BusStatus>(BusStatus{false, true, false, true}));
    }
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<bool>>();
        EXPECT_EQ(ask(ScanCentralUnitVaduAddr{BusAddr::module(0, 60), std::move(tx)}, std::move(rx)),
                  BusResult<bool>(true));
    }
    // A disconnect closes the stream; the next task greets and opens the bus again.
    send(Disconnect{});
    sim_.clear_log();
    EXPECT_EQ(read_module(m5, 8), BusResult<std::uint16_t>(0));
    EXPECT_EQ(commands(), (std::vector<std::string>{"01", "27"}));
}

TEST_F(NetHandler, RecentReadsAreAnsweredWithoutTraffic) {
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(count("21"), 1u);

    // The central unit's parameters and those of a module task at its bus address are kept
    // apart: the module read goes to the bus.
    EXPECT_EQ(read_module(BusAddr::module(0, 60), 5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(read_module(BusAddr::module(0, 60), 5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(count("27"), 1u);

    // A range read answered from what single reads stored.
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        EXPECT_EQ(
            ask(ReadParamRange{CENTRAL_UNIT, MemType::Ram, {5, 6}, StopCondition::None, std::move(tx)}, std::move(rx)),
            BusResult<Words>(Words{4660}));
        EXPECT_EQ(count("21"), 1u);
    }
    // A write is always carried out, and its read-back answers the next read.
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        EXPECT_EQ(ask(WriteParam{CENTRAL_UNIT, MemType::Ram, 5, 77, std::move(tx)}, std::move(rx)),
                  BusResult<WriteReply>(WriteReply{77, true}));
        EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(77));
        EXPECT_EQ(count("22"), 1u);
        EXPECT_EQ(count("21"), 2u);  // the read-back only
    }
    // Errors are kept like values.
    sim_.set_fault(
        {{"side", "gateway"}, {"kind", "fields"}, {"command", "21"}, {"fields", {"0", "T"}}, {"once", true}});
    EXPECT_EQ(read_central(9), BusResult<std::uint16_t>(errors::err(BusError::Silent)));
    EXPECT_EQ(read_central(9), BusResult<std::uint16_t>(errors::err(BusError::Silent)));
    EXPECT_EQ(count("21"), 3u);
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        ask(TypeEnquire{CENTRAL_UNIT, std::move(tx)}, std::move(rx));
        auto [tx2, rx2] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(ask(TypeEnquire{CENTRAL_UNIT, std::move(tx2)}, std::move(rx2)),
                  BusResult<std::string>(std::string("CTR V2.12.0")));
        EXPECT_EQ(count("26"), 1u);
    }
    // At 250 ms the read goes to the bus again; bus status is never kept.
    TestCacheClock::advance(250ms);
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(77));
    EXPECT_EQ(count("21"), 4u);
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<BusStatus>>();
        EXPECT_TRUE(ask(ReadBusStatus{std::move(tx)}, std::move(rx)));
    }
    EXPECT_EQ(count("32"), 2u);
}

TEST_F(NetHandler, TasksQueuedBehindAJobShareOneBusRead) {
    // Two equal reads sent together: the first goes to the bus, the second is answered from
    // its outcome when the job ends.
    auto [tx1, rx1] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    auto [tx2, rx2] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    auto job = [](std::shared_ptr<TaskSender> q, BusTask a, BusTask b, ReplyReceiver<std::uint16_t> ra,
                  ReplyReceiver<std::uint16_t> rb) -> runtime::awaitable<std::vector<BusResult<std::uint16_t>>> {
        co_await q->queue.send(std::move(a));
        co_await q->queue.send(std::move(b));
        auto x = co_await ra.recv();
        auto y = co_await rb.recv();
        co_return std::vector<BusResult<std::uint16_t>>{std::move(*x), std::move(*y)};
    };
    auto both = runtime::asio::co_spawn(
                    ctx_,
                    job(queue_, ReadParam{CENTRAL_UNIT, MemType::Ram, 5, std::move(tx1)},
                        ReadParam{CENTRAL_UNIT, MemType::Ram, 5, std::move(tx2)}, std::move(rx1), std::move(rx2)),
                    runtime::asio::use_future)
                    .get();
    EXPECT_EQ(both, (std::vector<BusResult<std::uint16_t>>{4660, 4660}));
    EXPECT_EQ(count("21"), 1u);
}

TEST_F(NetHandler, DroppingTheLastSenderAbandonsTheRunningJob) {
    logging::LogCapture logs;
    sim_.set_fault({{"side", "gateway"}, {"kind", "delay"}, {"command", "21"}, {"ms", 1500}, {"once", true}});
    auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    auto job = [](std::shared_ptr<TaskSender> q, BusTask task,
                  ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<std::optional<BusResult<std::uint16_t>>> {
        co_await q->queue.send(std::move(task));
        q.reset();  // the requester keeps only its reply channel
        co_return co_await rx.recv();
    };
    auto answer = runtime::asio::co_spawn(
        ctx_, job(queue_, ReadParam{CENTRAL_UNIT, MemType::Ram, 5, std::move(tx)}, std::move(rx)),
        runtime::asio::use_future);
    // Once the gateway has the read, let go of every sender: the loop ends and drops the job.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (count("21") == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(count("21"), 1u);
    queue_.reset();
    state_.reset();
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(
        logs.contains(logging::Level::Debug, "vadu_server::vadu_handler::handler", "Hander loop got task: None"));
}

// A fresh cached value is answered on the requester's side, from what the loop published, and
// while a write is queued or running nothing is answered there.
TEST_F(NetHandler, FreshHitsAreAnsweredBeforeTheQueueButNeverPastAWrite) {
    auto fast_read = [this](Param p) -> std::optional<BusResult<std::uint16_t>> {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        BusTask task{ReadParam{CENTRAL_UNIT, MemType::Ram, p, std::move(tx)}};
        if (!queue_->queue.answer_fresh(task)) return std::nullopt;
        return runtime::asio::co_spawn(ctx_, rx.recv(), runtime::asio::use_future).get().value();
    };
    // The loop publishes once the job that answered has ended, a moment after its reply.
    auto published_read = [&](Param p) {
        for (int i = 0; i < 500; ++i) {
            if (auto r = fast_read(p)) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return fast_read(p);
    };
    EXPECT_EQ(fast_read(5), std::nullopt);  // nothing published yet
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(published_read(5), BusResult<std::uint16_t>(4660));
    EXPECT_EQ(fast_read(6), std::nullopt);
    EXPECT_EQ(count("21"), 1u);

    // Queued and then asked at once, on the loop's own thread: the loop has not even seen the
    // write yet, and the read steps aside. After the write the read-back is what answers.
    auto write_then_read = [](std::shared_ptr<TaskSender> q) -> runtime::awaitable<std::pair<bool, bool>> {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        BusTask write{WriteParam{CENTRAL_UNIT, MemType::Ram, 5, 77, std::move(tx)}};
        co_await q->queue.send(std::move(write));
        auto [rtx, rrx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        BusTask read{ReadParam{CENTRAL_UNIT, MemType::Ram, 5, std::move(rtx)}};
        const bool during = q->queue.answer_fresh(read);
        const bool written = static_cast<bool>(co_await rx.recv());
        co_return std::pair{during, written};
    };
    const auto [during, written] =
        runtime::asio::co_spawn(ctx_, write_then_read(queue_), runtime::asio::use_future).get();
    EXPECT_FALSE(during);
    EXPECT_TRUE(written);
    // The loop answers this one after it has taken the write's end (and published).
    EXPECT_EQ(read_central(5), BusResult<std::uint16_t>(77));
    EXPECT_EQ(published_read(5), BusResult<std::uint16_t>(77));

    // At 250 ms the entry is stale and the read goes through the queue again.
    TestCacheClock::advance(250ms);
    EXPECT_EQ(fast_read(5), std::nullopt);
}
