#pragma once
// The handler loop, written once for both connection kinds.

#include <deque>
#include <exception>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "vadu_server/handler.hpp"
#include "vadu_server/value_cache.hpp"

namespace vadu_server::detail {

inline constexpr std::string_view kHandlerTarget = "vadu_server::vadu_handler::handler";

// Traits: Task, Conn, make_cache(), answer(task&, cache, age, now), update(cache, upd, now),
// debug(task), execute(task, conn_cell, cache_cell).
//
// The loop waits on one notification for both of its sources: the queue, and the running
// job, whose end wakes the queue's receiver. A finished job is taken first. With `fast`, the
// loop publishes the cache's fresh part after each job that changed it, before it gives back
// the count of a finished task that the cache cannot answer (see FastPath).
template <class Traits>
runtime::awaitable<void> run_handler_loop(runtime::MpscReceiver<typename Traits::Task> rx, typename Traits::Conn conn,
                                          CacheClockFn now, std::shared_ptr<FastPath> fast = {}) {
    using Task = typename Traits::Task;
    using Job = runtime::Task<std::optional<vadu::CacheUpdate>>;
    auto executor = co_await runtime::asio::this_coro::executor;
    auto conn_cell = std::make_shared<ConnectionCell<typename Traits::Conn>>(std::move(conn));
    auto cache_cell = std::make_shared<CacheCell>(Traits::make_cache());
    std::deque<Task> pending;
    Job current_job;
    bool job_counted = false;  // the running job's task is counted in fast->non_reads
    const auto wake = rx.waker();

    auto log_queue = [&] {
        if (!logging::log_enabled(logging::Level::Debug)) return;
        std::string text = "Hander loop task queue: [";
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (i) text += ", ";
            text += Traits::debug(pending[i]);
        }
        text += "]";
        logging::log(logging::Level::Debug, kHandlerTarget, text);
    };

    for (;;) {
        const auto seen = rx.epoch();
        if (!current_job.valid() || !current_job.ready()) {
            auto item = rx.try_take();
            if (!item) {
                co_await rx.wait(seen);
                continue;
            }
            if (!item->has_value()) {
                logging::log(logging::Level::Debug, kHandlerTarget, "Hander loop got task: None");
                break;
            }
            Task task = std::move(**item);
            if (logging::log_enabled(logging::Level::Debug)) {
                logging::log(logging::Level::Debug, kHandlerTarget,
                             "Hander loop got task: Some(" + Traits::debug(task) + ")");
            }
            bool answered;
            {
                auto read = co_await cache_cell->lock.read();
                answered = Traits::answer(task, cache_cell->cache, FRESH_FOR_NEW_TASK, now());
            }
            if (!answered) {
                pending.push_back(std::move(task));
                log_queue();
            }
        } else {
            std::optional<vadu::CacheUpdate> update;
            try {
                update = current_job.take();
            } catch (const std::exception& e) {
                errors::fatal(std::string("bus job failed: ") + e.what());
            }
            if (update) {
                auto write = co_await cache_cell->lock.write();
                const auto at = now();
                Traits::update(cache_cell->cache, std::move(*update), at);
                if (fast) fast->publish(cache_cell->cache, at);
            }
            if (job_counted) fast->non_reads.fetch_sub(1, std::memory_order_acq_rel);
            job_counted = false;
            std::deque<Task> waiting;
            waiting.swap(pending);
            for (auto& t : waiting) {
                auto read = co_await cache_cell->lock.read();
                if (!Traits::answer(t, cache_cell->cache, FRESH_FOR_WAITING_TASK, now())) {
                    pending.push_back(std::move(t));
                }
            }
        }
        if (!current_job.valid() && !pending.empty()) {
            Task next = std::move(pending.front());
            pending.pop_front();
            job_counted = fast && !cache_may_answer(next);
            current_job = runtime::spawn(executor, Traits::execute(std::move(next), conn_cell, cache_cell), wake);
        }
    }
    // The end: abandon the running job, drop the waiting tasks unanswered, then the cache and
    // the connection, then the queue with whatever it still holds.
    if (fast) fast->fresh.store(nullptr, std::memory_order_release);
    current_job = Job();
    pending.clear();
    cache_cell.reset();
    conn_cell.reset();
}

// Starts a loop as a stoppable task: a stopped worker ends it like the end of its queue
// (step 6 of the loop, by unwinding); any other escaping exception is a broken invariant.
template <class Traits>
void start_handler_loop(const runtime::asio::any_io_executor& executor, runtime::MpscReceiver<typename Traits::Task> rx,
                        typename Traits::Conn conn, CacheClockFn now, std::shared_ptr<FastPath> fast = {}) {
    runtime::spawn_stoppable(executor, run_handler_loop<Traits>(std::move(rx), std::move(conn), now, std::move(fast)),
                             [](std::exception_ptr e) {
                                 if (!e || runtime::is_cancellation(e)) return;
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const std::exception& ex) {
                                     errors::fatal(std::string("handler loop failed: ") + ex.what());
                                 }
                             });
}

}  // namespace vadu_server::detail
