// The asynchronous primitives, exercised across real threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "runtime/async_lock.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "runtime/task.hpp"

using namespace runtime;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// Drives the context on the calling thread until it has no work left, then returns the result or
// rethrows what the coroutine threw.
template <class T>
T run_on(asio::io_context& ctx, awaitable<T> a) {
    auto f = asio::co_spawn(ctx, std::move(a), asio::use_future);
    // A context whose run() ended for lack of work stays stopped; without the restart a second
    // run_on() on the same context would return at once and f.get() would block.
    ctx.restart();
    ctx.run();
    return f.get();
}

// Only queues the coroutine; something else must run the context, here a WorkerPool thread. The
// future lets the test thread block for the result.
template <class T>
std::future<T> start_on(asio::io_context& ctx, awaitable<T> a) {
    return asio::co_spawn(ctx, std::move(a), asio::use_future);
}

awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(Oneshot, AnswerFromAnotherThreadResumesOnTheWaitersExecutor) {
    WorkerPool pool(2);
    auto [tx, rx] = make_oneshot<std::string>();
    // The receiver is passed as a parameter, which moves it into the coroutine's frame. A capture
    // would live in the temporary lambda, which is gone before the coroutine finishes.
    auto waiter =
        start_on(pool.worker(0), [](OneshotReceiver<std::string> rx) -> awaitable<std::pair<std::string, bool>> {
            auto v = co_await rx.recv();
            // current_worker() is non-null only on a pool thread, so this shows that the coroutine
            // did not resume on the plain thread that sent the answer.
            co_return std::pair{v.value_or("closed"), current_worker() != nullptr};
        }(std::move(rx)));
    std::thread([tx = std::move(tx)]() mutable {
        // Gives the waiter time to suspend, so that the send has to wake it from another thread.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(tx.is_complete());
        EXPECT_TRUE(tx.send("answer"));
    }).join();
    auto [value, on_worker] = waiter.get();
    EXPECT_EQ(value, "answer");
    EXPECT_TRUE(on_worker);
}

TEST(Oneshot, DroppedSenderWakesTheWaiterAtOnceAndLateAnswersAreDropped) {
    WorkerPool pool(1);
    {
        auto [tx, rx] = make_oneshot<int>();
        auto start = std::chrono::steady_clock::now();
        auto waiter = start_on(pool.worker(0), [](OneshotReceiver<int> rx) -> awaitable<std::optional<int>> {
            co_return co_await rx.recv();
        }(std::move(rx)));
        // Lets the coroutine reach recv() first, so dropping the sender has to wake a suspended
        // waiter.
        std::this_thread::sleep_for(10ms);
        { auto dropped = std::move(tx); }
        EXPECT_EQ(waiter.get(), std::nullopt);
        // A generous bound: the drop happens after about 10 ms, and a waiter that missed it would
        // hang in get() above.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        EXPECT_FALSE(tx.is_complete());
        { auto gone = std::move(rx); }
        // With the receiver gone nobody can take an answer, so the sender already counts as
        // complete and the send below reports false.
        EXPECT_TRUE(tx.is_complete());
        EXPECT_FALSE(tx.send(5));
    }
}

TEST(Mpsc, FullQueueMakesSendersWaitAndEveryItemArrivesOnce) {
    WorkerPool pool(3);
    auto [tx, rx] = make_mpsc<int>(10);
    // Far more than the queue's 10 places, so the producers have to wait many times.
    constexpr int kPerProducer = 2000;
    auto producer = [](MpscSender<int> tx, int base) -> awaitable<void> {
        for (int i = 0; i < kPerProducer; ++i) {
            auto rejected = co_await tx.send(base + i);
            EXPECT_FALSE(rejected.has_value());
        }
    };
    auto p1 = start_on(pool.worker(1), producer(tx, 0));
    // Each producer owns a copy of the sender. The original is dropped next, because the queue
    // ends only when no sender is left and the consumer's loop would otherwise never finish.
    auto p2 = start_on(pool.worker(2), producer(tx, 100000));
    { auto drop = std::move(tx); }
    auto consumer = start_on(pool.worker(0), [](MpscReceiver<int> rx) -> awaitable<std::vector<int>> {
        std::vector<int> got;
        co_await sleep_for(20ms);  // let the producers fill the queue and wait
        // Senders that are waiting must not push the queue above its capacity of 10.
        EXPECT_LE(rx.size(), 10u);
        while (auto v = co_await rx.recv()) got.push_back(*v);
        co_return got;
    }(std::move(rx)));
    auto got = consumer.get();  // ends only after both producers are done and the queue drained
    p1.get();
    p2.get();
    ASSERT_EQ(got.size(), 2u * kPerProducer);
    // Each starts one below its producer's first value: -1 before 0, and 99999 before 100000. The
    // value ranges do not overlap, so v >= 100000 tells the producers apart.
    int last1 = -1, last2 = 99999;
    for (int v : got) {
        int& last = v >= 100000 ? last2 : last1;
        EXPECT_EQ(v, last + 1);  // each producer's items keep their order
        last = v;
    }
}

TEST(Mpsc, CancelledSendLeavesNothingQueuedAndSendAfterReceiverGoneHandsTheItemBack) {
    asio::io_context ctx;
    auto [tx, rx] = make_mpsc<std::string>(1);
    run_on(ctx, [](MpscSender<std::string> tx, MpscReceiver<std::string>& rx) -> awaitable<void> {
        EXPECT_FALSE((co_await tx.send("first")).has_value());
        // The queue is full: the second send waits and is cancelled by the timer.
        auto r = co_await (tx.send("second") || sleep_for(30ms));
        // Index 1 is the timer branch. When it finishes first, the || operator cancels the send
        // and waits for it to unwind before going on.
        EXPECT_EQ(r.index(), 1u);
        EXPECT_EQ(rx.size(), 1u);
        auto first = co_await rx.recv();
        EXPECT_EQ(first, "first");
        // An empty outer optional means nothing is queued at the moment. Had the cancelled send
        // left its item behind, "second" would come out here.
        EXPECT_FALSE(rx.try_take().has_value());
    }(tx, rx));
    { auto gone = std::move(rx); }
    auto back = run_on(ctx, [](MpscSender<std::string> tx) -> awaitable<std::optional<std::string>> {
        co_return co_await tx.send("late");
    }(tx));
    // An undelivered item is returned to the caller, whereas an empty optional means it was
    // accepted.
    EXPECT_EQ(back, "late");
    EXPECT_TRUE(tx.is_closed());
}

// A freed slot goes to the first waiting sender and wakes only that one; a cancelled waiter
// leaves the line without taking a slot.
TEST(Mpsc, EachFreedSlotWakesOneSenderInArrivalOrder) {
    asio::io_context ctx;
    auto [tx, rx] = make_mpsc<int>(1);
    // Takes the only slot, so the three senders started below all have to wait.
    run_on(ctx, [](MpscSender<int> tx) -> awaitable<void> { co_await tx.send(0); }(tx));
    std::vector<int> woken;
    asio::cancellation_signal cancel_second;
    auto sender = [&woken](MpscSender<int> tx, int v) -> awaitable<void> {
        // Records only senders whose item was accepted. The cancelled one leaves by an exception
        // and never reaches push_back.
        if (!co_await tx.send(v)) woken.push_back(v);
    };
    for (int v : {1, 2, 3}) {
        if (v == 2) {
            asio::co_spawn(ctx, sender(tx, v), asio::bind_cancellation_slot(cancel_second.slot(), asio::detached));
        } else {
            asio::co_spawn(ctx, sender(tx, v), asio::detached);
        }
        ctx.restart();
        // poll() runs what is ready and returns without blocking, so sender 1 is waiting before
        // sender 2 is started, and so on. That fixes the arrival order.
        ctx.poll();  // each sender takes its place in the line in turn
    }
    EXPECT_TRUE(woken.empty());
    // Emitting from the test thread is allowed because nothing is running the context at this
    // point.
    cancel_second.emit(asio::cancellation_type::terminal);
    std::vector<int> taken;
    for (int round = 0; round < 3; ++round) {
        auto item = rx.try_take();
        ASSERT_TRUE(item && item->has_value());
        taken.push_back(**item);
        ctx.restart();
        ctx.poll();
        // Round 0 takes 0 and lets sender 1 in; round 1 takes 1 and lets sender 3 in; round 2
        // takes 3 with nobody left waiting. The counts are therefore 1, 2 and 2.
        EXPECT_EQ(woken.size(), std::min<std::size_t>(round + 1, 2)) << "round " << round;
    }
    // The 2 is missing because its sender was cancelled while waiting, and its place in the line
    // passed to 3.
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(woken, (std::vector<int>{1, 3}));
}

TEST(Mpsc, TrySendNeverWaitsAndKeepsTheItemWhenFullOrClosed) {
    using TrySend = MpscSender<std::string>::TrySend;
    auto [tx, rx] = make_mpsc<std::string>(1);
    std::string first = "first", second = "second";
    EXPECT_EQ(tx.try_send(std::move(first)), TrySend::Sent);
    // try_send takes its argument by reference and moves from it only on success, which is why
    // `second` can be checked and sent again below.
    EXPECT_EQ(tx.try_send(std::move(second)), TrySend::Full);
    EXPECT_EQ(second, "second");  // still the caller's
    // The outer optional says whether there was something to take; the inner one holds the item,
    // or is empty at the end of the queue.
    EXPECT_EQ(rx.try_take(), std::optional<std::optional<std::string>>("first"));
    EXPECT_EQ(tx.try_send(std::move(second)), TrySend::Sent);
    { auto gone = std::move(rx); }
    std::string late = "late";
    // A missing receiver is reported as Closed rather than Full, although the queue still holds
    // "second".
    EXPECT_EQ(tx.try_send(std::move(late)), TrySend::Closed);
    EXPECT_EQ(late, "late");
}

TEST(Mpsc, ReceiverSeesTheEndOnlyAfterDraining) {
    asio::io_context ctx;
    auto [tx, rx] = make_mpsc<int>(10);
    // The sender moves into the coroutine and is destroyed with it, so the queue is already closed
    // with two items in it when the receiver first looks.
    run_on(ctx, [](MpscSender<int> tx) -> awaitable<void> {
        co_await tx.send(1);
        co_await tx.send(2);
    }(std::move(tx)));
    auto got = run_on(ctx, [](MpscReceiver<int>& rx) -> awaitable<std::vector<std::optional<int>>> {
        std::vector<std::optional<int>> v;
        for (int i = 0; i < 3; ++i) v.push_back(co_await rx.recv());
        co_return v;
    }(rx));
    // Both queued items come out before the empty optional that marks the end.
    EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2, std::nullopt}));
}

TEST(Broadcast, LaggingSubscriberSkipsTheOldestAndNewSubscriptionsSeeOnlyLaterValues) {
    asio::io_context ctx;
    auto [tx, slow] = make_broadcast<int>(100);
    // Overruns the capacity of 100 by 50 without anything being read; a slow subscriber does not
    // hold up the sender.
    for (int i = 0; i < 150; ++i) EXPECT_TRUE(tx.send(i));
    // Subscribed after 0 to 149 were sent, so its first value is 150.
    auto late = tx.subscribe();
    EXPECT_TRUE(tx.send(150));
    run_on(ctx, [](BroadcastReceiver<int>& slow, BroadcastReceiver<int>& late) -> awaitable<void> {
        auto first = co_await slow.recv();
        EXPECT_TRUE(std::holds_alternative<Lagged>(first));
        // 151 values, 0 to 150, were sent and the last 100 are kept, which are 51 to 150. The
        // values 0 to 50 are lost, and that makes 51.
        EXPECT_EQ(std::get<Lagged>(first).missed, 51u);
        auto next = co_await slow.recv();
        // Reading goes on at the oldest value still kept, directly after the reported gap.
        EXPECT_EQ(std::get<int>(next), 51);
        auto l = co_await late.recv();
        EXPECT_EQ(std::get<int>(l), 150);
    }(slow, late));
    {
        auto a = std::move(slow);
        auto b = std::move(late);
    }
    // send() reports whether any subscriber remains; both receivers were destroyed by the block
    // above.
    EXPECT_FALSE(tx.send(1));  // no subscription left
}

TEST(Broadcast, SubscribersOnOtherThreadsSeeEveryValueThenTheEnd) {
    WorkerPool pool(2);
    auto [tx, rx] = make_broadcast<int>(100);
    auto reader = [](BroadcastReceiver<int> rx) -> awaitable<std::vector<int>> {
        std::vector<int> got;
        for (;;) {
            auto r = co_await rx.recv();
            // The end arrives only after the values still kept have been read, so leaving here
            // loses none of them.
            if (std::holds_alternative<Closed>(r)) break;
            if (auto* v = std::get_if<int>(&r)) got.push_back(*v);
        }
        co_return got;
    };
    // Both subscriptions exist before the first send, so neither reader can miss a value by
    // starting late. Resubscribing has to come before rx is moved away on the next line.
    auto a = start_on(pool.worker(0), reader(rx.resubscribe()));
    auto b = start_on(pool.worker(1), reader(std::move(rx)));
    // 50 values fit within the capacity of 100, so even a reader that has not started yet cannot
    // lag.
    for (int i = 0; i < 50; ++i) tx.send(i);
    { auto gone = std::move(tx); }
    EXPECT_EQ(a.get().size(), 50u);
    EXPECT_EQ(b.get().size(), 50u);
}

TEST(AsyncLocks, MutexExcludesAndRwLockLetsReadersShare) {
    WorkerPool pool(2);
    AsyncMutex mutex;
    std::atomic<int> inside{0}, max_inside{0};
    auto worker = [&](int n) -> awaitable<void> {
        for (int i = 0; i < n; ++i) {
            auto g = co_await mutex.lock();
            int now = ++inside;
            // This load, compare and store is not one atomic step; it relies on the lock under
            // test to keep the other worker out.
            max_inside = std::max(max_inside.load(), now);
            // Suspends while holding the lock, which gives the coroutine on the other worker a
            // chance to enter. If the mutex failed to exclude it, `inside` would reach 2.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            --inside;
        }
    };
    auto f1 = start_on(pool.worker(0), worker(200));
    auto f2 = start_on(pool.worker(1), worker(200));
    f1.get();
    f2.get();
    EXPECT_EQ(max_inside.load(), 1);

    asio::io_context ctx;
    AsyncRwLock rw;
    run_on(ctx, [](AsyncRwLock& rw) -> awaitable<void> {
        auto r1 = co_await rw.read();
        auto r2 = co_await rw.read();  // readers share
        auto ex = co_await asio::this_coro::executor;
        bool wrote = false;
        // The writer runs on the same context as a task of its own, because awaiting write() here
        // would block the coroutine that holds the read locks. Its references stay valid since
        // this coroutine outlives it.
        asio::co_spawn(
            ex,
            [&]() -> awaitable<void> {
                auto w = co_await rw.write();
                wrote = true;
            },
            asio::detached);
        // The sleep yields the single thread, so that the writer can run up to its wait.
        co_await sleep_for(10ms);
        EXPECT_FALSE(wrote);  // the writer waits for both readers
        r1.unlock();
        co_await sleep_for(10ms);
        // One reader is still inside, so a single unlock must not let the writer in.
        EXPECT_FALSE(wrote);
        r2.unlock();
        co_await sleep_for(10ms);
        EXPECT_TRUE(wrote);
    }(rw));
}

TEST(Select, ChoosesAtRandomWhenBothAreReadyAndLosesNothing) {
    WorkerPool pool(2);
    auto [tx, rx] = make_mpsc<int>(10);
    constexpr int kItems = 3000;
    auto producer = start_on(pool.worker(1), [](MpscSender<int> tx) -> awaitable<void> {
        for (int i = 0; i < kItems; ++i) co_await tx.send(i);
    }(std::move(tx)));
    struct Result {
        std::vector<int> items;
        int jobs_done = 0;
        // Count which source won in the rounds where both were ready beforehand; they show that
        // the choice is not fixed to one side.
        int both_ready_item_first = 0, both_ready_job_first = 0;
    };
    auto loop = start_on(pool.worker(0), [](MpscReceiver<int> rx) -> awaitable<Result> {
        Result res;
        std::mt19937_64 rng(std::random_device{}());
        auto ex = co_await asio::this_coro::executor;
        auto job = [](int n) -> awaitable<int> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return n;
        };
        Task<int> running = spawn(ex, job(0));
        for (;;) {
            // Sampled before the select. Only this coroutine takes from either source, so two
            // sources that are ready here are still ready inside select_ready(), which then has to
            // draw between them.
            bool both = rx.ready() && running.ready();
            // An invalid Task is passed as a null pointer, which disables its branch.
            auto which = co_await select_ready(rng, &rx, running.valid() ? &running : nullptr);
            if (which == 0) {
                auto item = rx.try_take();
                // The queue was reported ready, so the outer optional is set; an empty inner one
                // means the producer has finished and the queue is drained.
                if (!item->has_value()) break;
                res.items.push_back(**item);
                if (both) ++res.both_ready_item_first;
            } else {
                // Job n returns n, so equality with the running count shows that no job was lost
                // or taken twice while the queue's branch was winning.
                EXPECT_EQ(running.take(), res.jobs_done);
                ++res.jobs_done;
                if (both) ++res.both_ready_job_first;
                // Replaces the job just taken, so both branches stay in play until the queue ends.
                running = spawn(ex, job(res.jobs_done));
            }
        }
        co_return res;
    }(std::move(rx)));
    producer.get();
    auto res = loop.get();
    ASSERT_EQ(res.items.size(), static_cast<std::size_t>(kItems));
    // Readiness waits are cancelled over and over in this loop; an item consumed by one of them
    // would leave a gap in the sequence.
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(res.items[i], i);
    EXPECT_GT(res.jobs_done, 0);
    EXPECT_GT(res.both_ready_item_first, 0);
    EXPECT_GT(res.both_ready_job_first, 0);
}

TEST(Task, DroppingARunningJobCancelsItAtItsNextWait) {
    asio::io_context ctx;
    bool finished = false, unwound = false;
    run_on(ctx, [&]() -> awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // Its destructor runs when the coroutine's frame unwinds, whether by return or by
        // cancellation, and so tells an unwound job from one left suspended.
        struct Unwind {
            bool& flag;
            ~Unwind() { flag = true; }
        };
        {
            auto t = spawn(ex, [&]() -> awaitable<int> {
                Unwind u{unwound};
                co_await sleep_for(10s);
                finished = true;
                co_return 1;
            }());
            // Lets the job start and reach its 10 s wait before the Task goes out of scope and
            // cancels it.
            co_await sleep_for(5ms);
        }
        // The cancelled job unwinds on this same context, so the coroutine yields once more to let
        // it.
        co_await sleep_for(5ms);
    }());
    EXPECT_FALSE(finished);
    EXPECT_TRUE(unwound);
}

TEST(Runtime, BlockingJobsRunOffTheWorkerAndResumeOnIt) {
    WorkerPool pool(1);
    auto f = start_on(pool.worker(0), []() -> awaitable<bool> {
        auto me = std::this_thread::get_id();
        // The blocking job returns the id of the thread it ran on, to be compared with the
        // worker's.
        auto job_thread = co_await run_blocking([] { return std::this_thread::get_id(); });
        // Three conditions: the job ran on another thread, the caller resumed on its original
        // thread, and that thread still knows its worker context.
        co_return job_thread != me&& std::this_thread::get_id() == me&& current_worker() != nullptr;
    }());
    EXPECT_TRUE(f.get());
}

// Stopping a pool cancels its stoppable tasks at their next wait: one waiting on a queue that
// never delivers and one waiting on a blocking job. The job's caller resumes at once; the job
// runs to its end, and stop() returns only after it has.
TEST(Runtime, StoppingAPoolCancelsItsTasksAndWaitsForBlockingJobs) {
    using Clock = std::chrono::steady_clock;
    // Declared before the pool because the job writes it after its caller has been cancelled; it
    // has to outlive everything that stop() waits for.
    std::atomic<bool> job_done{false};
    std::atomic<Clock::rep> caller_resumed{0};
    std::promise<std::exception_ptr> queue_end, blocking_end;
    // tx stays alive through the whole test, so the receiver's wait can end only by cancellation
    // and never by the queue closing.
    auto [tx, rx] = make_mpsc<int>(1);
    {
        WorkerPool pool(2);
        spawn_stoppable(
            pool.worker(0).get_executor(),
            [](MpscReceiver<int> rx) -> awaitable<void> { co_await rx.recv(); }(std::move(rx)),
            [&](std::exception_ptr e) { queue_end.set_value(e); });
        spawn_stoppable(
            pool.worker(1).get_executor(),
            [](std::atomic<bool>& done, std::atomic<Clock::rep>& resumed) -> awaitable<void> {
                try {
                    co_await run_blocking([&done] {
                        std::this_thread::sleep_for(400ms);
                        done = true;
                    });
                } catch (...) {
                    // Noted at the moment the caller resumes, in clock ticks, since an atomic can
                    // hold the raw count. Zero stands for never resumed.
                    resumed = Clock::now().time_since_epoch().count();
                    // Rethrown so that the completion callback still receives operation_aborted.
                    throw;
                }
            }(job_done, caller_resumed),
            [&](std::exception_ptr e) { blocking_end.set_value(e); });
        // Time for both tasks to reach their waits and for the job to begin. Of its 400 ms about
        // 350 ms are then left.
        std::this_thread::sleep_for(50ms);
        const auto stop_at = Clock::now();
        pool.stop();
        EXPECT_TRUE(job_done) << "stop() waits for the job";
        ASSERT_NE(caller_resumed.load(), 0);
        // The 200 ms bound lies well below the roughly 350 ms the job still needs, so a caller
        // that had waited for the job would fail here.
        EXPECT_LT(Clock::time_point(Clock::duration(caller_resumed.load())) - stop_at, 200ms)
            << "the caller does not wait for the job";
    }
    EXPECT_TRUE(is_cancellation(queue_end.get_future().get()));
    EXPECT_TRUE(is_cancellation(blocking_end.get_future().get()));
    EXPECT_FALSE(is_cancellation(nullptr));
    // An exception of another type must not pass for a cancellation.
    EXPECT_FALSE(is_cancellation(std::make_exception_ptr(std::runtime_error("x"))));
    // A task that ends by itself reports nothing.
    asio::io_context ctx;
    // Starts as a non-null exception, so finding it null afterwards proves that the callback ran
    // and was given nothing.
    std::exception_ptr seen = std::make_exception_ptr(1);
    spawn_stoppable(
        ctx.get_executor(), []() -> awaitable<void> { co_return; }(), [&](std::exception_ptr e) { seen = e; });
    ctx.run();
    EXPECT_FALSE(seen);
}

// A blocking pool makes a thread for each job that would otherwise wait, up to its size: jobs
// that block one another all run at once while the pool has room, and the ones beyond its size
// wait for a thread to come free. A pool that was given nothing has no thread.
TEST(Runtime, ABlockingPoolMakesItsThreadsAsTheJobsCome) {
    struct Case {
        std::size_t size, jobs, threads;
    };
    // In order: no jobs make no thread; one job makes one; three jobs held at once need three of
    // the four; five jobs in a pool of two make two threads, and three jobs queue.
    for (const Case c : {Case{4, 0, 0}, Case{4, 1, 1}, Case{4, 3, 3}, Case{2, 5, 2}}) {
        BlockingPool pool(c.size);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t running = 0, most = 0, finished = 0;
        bool release = false;
        for (std::size_t i = 0; i < c.jobs; ++i) {
            pool.post([&] {
                std::unique_lock lock(mutex);
                // Tracks the peak number of jobs inside at once, under the mutex.
                most = std::max(most, ++running);
                changed.notify_all();
                // Held until as many jobs run as the pool has room for.
                changed.wait(lock, [&] { return release; });
                --running;
                ++finished;
                changed.notify_all();
            });
        }
        {
            std::unique_lock lock(mutex);
            // No job can leave before the release, so `running` climbs to this number and stays
            // there. With size 2 and 5 jobs it stops at 2; with no jobs it holds at once.
            changed.wait(lock, [&] { return running == std::min(c.jobs, c.size); });
            // Stays true, so the jobs that were queued behind the first ones pass straight through
            // when their turn comes.
            release = true;
            changed.notify_all();
            // The jobs refer to locals of this loop, so the round must not end before the last of
            // them has finished.
            changed.wait(lock, [&] { return finished == c.jobs; });
        }
        EXPECT_EQ(most, std::min(c.jobs, c.size)) << c.size << " " << c.jobs;
        // Still the peak number after the jobs are done, because threads are kept until the pool
        // is destroyed.
        EXPECT_EQ(pool.threads(), c.threads) << c.size << " " << c.jobs;
    }
}
