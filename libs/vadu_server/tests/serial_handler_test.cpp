// A serial connection's handler and the registry, against the simulated bus on a pty.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cache_clock.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class SerialHandler : public ::testing::Test {
protected:
    SerialHandler()
        : sim_({{"modules", {{{"addr", "00:05"}, {"ram", {{"5", 0x1234}, {"6", 6}}}}}}}, {"--serial"}),
          state_(make_state(TestCacheClock::now)) {}

    std::shared_ptr<TaskSender> handler(std::size_t worker = 0) {
        return get_or_spawn_serial_handler(*state_, pool_.worker(worker).get_executor(), sim_.serial_path(), 300);
    }

    // Queues a task from worker `from` and returns the future of its answer.
    template <class T>
    std::future<std::optional<BusResult<T>>> send(BusTask task, ReplyReceiver<T> rx, std::size_t from = 1) {
        auto h = handler();
        return runtime::asio::co_spawn(
            pool_.worker(from),
            [](std::shared_ptr<TaskSender> h, BusTask task,
               ReplyReceiver<T> rx) -> runtime::awaitable<std::optional<BusResult<T>>> {
                auto rejected = co_await h->queue.send(std::move(task));
                EXPECT_FALSE(rejected.has_value());
                co_return co_await rx.recv();
            }(h, std::move(task), std::move(rx)),
            runtime::asio::use_future);
    }

    std::future<std::optional<BusResult<std::uint16_t>>> read(std::uint8_t station, Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        return send<std::uint16_t>(ReadParam{BusAddr::module(0, station), MemType::Ram, p, std::move(tx)},
                                   std::move(rx));
    }

    std::size_t frames_read(int param) {
        std::size_t n = 0;
        for (auto& e : sim_.wire_log()) {
            if (e["dir"] == "in" && e.value("req", "") == "read" && e.value("param", -1) == param) ++n;
        }
        return n;
    }

    vadu_testing::SimProcess sim_;
    runtime::WorkerPool pool_{2};
    std::shared_ptr<State> state_;
};

}  // namespace

TEST_F(SerialHandler, ConcurrentFirstRequestsMakeOneHandler) {
    std::shared_ptr<TaskSender> a, b;
    std::thread t1([&] { a = handler(0); });
    std::thread t2([&] { b = handler(1); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    // Another rate is another connection, with its own opening of the (busy) port.
    auto other = get_or_spawn_serial_handler(*state_, pool_.worker(0).get_executor(), sim_.serial_path(), 4800);
    EXPECT_NE(other, a);
    EXPECT_EQ(get_or_spawn_serial_handler(*state_, pool_.worker(1).get_executor(), sim_.serial_path(), 4800), other);
}

TEST_F(SerialHandler, RecentReadsAreAnsweredFromTheCache) {
    logging::LogCapture logs;
    EXPECT_EQ(read(5, 5).get(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(read(5, 5).get(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(frames_read(5), 1u);
    TestCacheClock::advance(250ms);  // exactly the age is too old
    EXPECT_EQ(read(5, 5).get(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(frames_read(5), 2u);
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "vadu_server::vadu_handler::handler",
                              "Hander loop got task: Some(ReadParam { vadu_addr: Module(0, 5), mem_type: Ram, "
                              "param: 5, tx: Sender { complete: false } })"));
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "vadu_server::vadu_handler::handler",
                              "Hander loop task queue: [ReadParam { vadu_addr: Module(0, 5), mem_type: Ram, "
                              "param: 5, tx: Sender { complete: false } }]"));

    // Errors are cached like values.
    EXPECT_EQ(read(9, 1).get(), BusResult<std::uint16_t>(errors::err(BusError::Silent)));
    EXPECT_EQ(read(9, 1).get(), BusResult<std::uint16_t>(errors::err(BusError::Silent)));
    std::size_t enquiries_to_9 = 0;
    for (auto& e : sim_.wire_log()) enquiries_to_9 += e["dir"] == "in" && e.value("addr", "") == "00:09";
    EXPECT_EQ(enquiries_to_9, 1u);
}

TEST_F(SerialHandler, TasksThatWaitedBehindAJobShareItsResult) {
    // A slow first job; two equal reads queue behind it: one bus read serves both.
    sim_.set_fault({{"kind", "delay"}, {"ms", 30}, {"addr", "00:05"}, {"match", "read"}, {"once", true}});
    auto slow = read(5, 6);
    std::this_thread::sleep_for(5ms);
    auto first = read(5, 5);
    auto second = read(5, 5);
    EXPECT_EQ(slow.get(), BusResult<std::uint16_t>(6));
    EXPECT_EQ(first.get(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(second.get(), BusResult<std::uint16_t>(0x1234));
    EXPECT_EQ(frames_read(5), 1u);

    // A write always goes to the bus, and the cache then holds the value the write reported.
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        auto w =
            send<WriteReply>(WriteParam{BusAddr::module(0, 5), MemType::Ram, 5, 0x0042, std::move(tx)}, std::move(rx));
        EXPECT_EQ(w.get(), BusResult<WriteReply>(WriteReply{0x0042, true}));
    }
    EXPECT_EQ(read(5, 5).get(), BusResult<std::uint16_t>(0x0042));
    std::size_t writes = 0;
    for (auto& e : sim_.wire_log()) writes += e["dir"] == "in" && e.value("req", "") == "write";
    EXPECT_EQ(writes, 2u);
}

TEST_F(SerialHandler, AbandonedTasksAreStillCarriedOutAndDisconnectReopens) {
    auto enqueue = [&](BusTask task) {
        runtime::asio::co_spawn(
            pool_.worker(1),
            [](std::shared_ptr<TaskSender> h, BusTask task) -> runtime::awaitable<void> {
                co_await h->queue.send(std::move(task));
            }(handler(), std::move(task)),
            runtime::asio::use_future)
            .get();
    };
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        { auto gone = std::move(rx); }  // the requester has gone before the task runs
        enqueue(WriteParam{BusAddr::module(0, 5), MemType::Ram, 8, 77, std::move(tx)});
    }
    for (int i = 0; i < 50 && sim_.get_memory("00:05", "ram", 8) != 77; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sim_.get_memory("00:05", "ram", 8), 77);

    enqueue(Disconnect{});
    // The cache keeps its values across the disconnect; the next bus read opens the port again.
    EXPECT_EQ(read(5, 6).get(), BusResult<std::uint16_t>(6));
}

// A loop that ends while its job waits on the port: the job's requester sees its reply
// channel closed at once, not when the blocking exchange is over (that one runs to its end on
// the blocking pool, and its result is dropped).
TEST(SerialHandlerEnd, WakesTheRunningJobsRequesterAtOnce) {
    using Clock = std::chrono::steady_clock;
    // At 300 baud on the modelled wire, with the interface's echo, one exchange takes about 0.7 s.
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}},
                                 {"--serial", "--echo", "--baud", "300", "--wire-time"});
    runtime::WorkerPool pool(2);
    logging::LogCapture logs;
    // One read through a fresh loop, whose last sending end goes once the request is on the
    // wire; nullopt when the read was answered by then after all (a simulator starved by a busy
    // machine misses the time-out), so that nothing was on the wire.
    const nlohmann::json request = {{"dir", "in"}, {"req", "read"}};
    const nlohmann::json reply = {{"dir", "out"}, {"kind", "reply"}};
    Clock::time_point dropped;
    std::size_t attempts = 0;
    auto attempt = [&]() -> std::optional<std::future<std::optional<BusResult<std::uint16_t>>>> {
        auto sender = spawn_serial_handler(pool.worker(0).get_executor(), sim.serial_path(), 300);
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        BusTask task = ReadParam{BusAddr::module(0, 5), MemType::Ram, 5, std::move(tx)};
        auto answer = runtime::asio::co_spawn(
            pool.worker(1),
            [](std::shared_ptr<TaskSender> sender, BusTask task,
               ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<std::optional<BusResult<std::uint16_t>>> {
                auto refused = co_await sender->queue.send(std::move(task));
                EXPECT_FALSE(refused.has_value());
                sender.reset();
                co_return co_await rx.recv();
            }(sender, std::move(task), std::move(rx)),
            runtime::asio::use_future);
        sim.wait_log(request, attempts);
        if (answer.wait_for(0ms) == std::future_status::ready) return std::nullopt;
        dropped = Clock::now();
        sender.reset();  // the loop ends
        return answer;
    };
    std::optional<std::future<std::optional<BusResult<std::uint16_t>>>> answer;
    while (attempts < 3 && !answer) {
        // The last loop's exchange lets go of the port once its reply is read.
        if (attempts > 0) sim.wait_log(reply, attempts, {"end"});
        ++attempts;
        answer = attempt();
    }
    ASSERT_TRUE(answer) << "no exchange stayed on the wire";
    ASSERT_EQ(answer->wait_for(5s), std::future_status::ready);
    const auto woken = Clock::now();
    EXPECT_EQ(answer->get(), std::nullopt);
    // The requester was woken while the reply was still on the wire: before the simulator had
    // written its last byte (both clocks are the system's monotonic one), so before the
    // exchange that reads it could end. The last attempt's reply is the last of one per attempt.
    const double reply_end = sim.wait_log(reply, attempts, {"end"}).back().at("end");
    EXPECT_LT(std::chrono::duration<double>(woken.time_since_epoch()).count(), reply_end)
        << "woken " << std::chrono::duration<double>(woken - dropped).count() << " s after the loop ended";
    EXPECT_TRUE(
        logs.contains(logging::Level::Debug, "vadu_server::vadu_handler::handler", "Hander loop got task: None"));
}
