// The handler loop of a bus connection, whichever its transport, and the fresh cache hits
// answered on the requester's thread from what the loop published.

#include <array>
#include <atomic>
#include <deque>
#include <exception>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "vadu/bus_ops.hpp"
#include "vadu/net.hpp"
#include "vadu/serial.hpp"
#include "vadu_handler/handler.hpp"
#include "vadu_handler/value_cache.hpp"

namespace vadu_server {
namespace {

constexpr std::string_view kHandlerTarget = "vadu_server::vadu_handler::handler";

std::string got_task_text(const std::string& task) { return "Hander loop got task: Some(" + task + ")"; }

}  // namespace

runtime::awaitable<std::optional<vadu::CacheUpdate>> execute_task(vadu::BusTask task,
                                                                  std::shared_ptr<ConnectionCell> conn,
                                                                  std::shared_ptr<CacheCell> cache) {
    auto conn_guard = co_await conn->mutex.lock();
    auto cache_guard = co_await cache->lock.read();
    auto update = co_await vadu::execute_task(std::move(task), *conn->transport, cache->cache);
    cache_guard.unlock();
    conn_guard.unlock();
    co_return update;
}

// The loop waits on one notification for both of its sources: the queue, and the running job,
// whose end wakes the queue's receiver. A finished job is taken first. With `fast`, the loop
// publishes the cache's fresh part after each job that changed it, before it gives back the
// count of a finished task that the cache cannot answer (see FastPath).
runtime::awaitable<void> handler_loop(runtime::MpscReceiver<vadu::BusTask> rx,
                                      std::unique_ptr<vadu::Transport> transport, CacheClockFn now,
                                      std::shared_ptr<FastPath> fast) {
    using Job = runtime::Task<std::optional<vadu::CacheUpdate>>;
    auto executor = co_await runtime::asio::this_coro::executor;
    const vadu::TransportKind kind = transport->kind();
    auto conn_cell = std::make_shared<ConnectionCell>(std::move(transport));
    auto cache_cell = std::make_shared<CacheCell>();
    std::deque<vadu::BusTask> pending;
    Job current_job;
    bool job_counted = false;  // the running job's task is counted in fast->non_reads
    const auto wake = rx.waker();

    auto log_queue = [&] {
        if (!logging::log_enabled(logging::Level::Debug)) return;
        std::string text = "Hander loop task queue: [";
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (i) text += ", ";
            text += vadu::debug_task(pending[i], kind);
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
            vadu::BusTask task = std::move(**item);
            if (logging::log_enabled(logging::Level::Debug)) {
                logging::log(logging::Level::Debug, kHandlerTarget, got_task_text(vadu::debug_task(task, kind)));
            }
            bool answered;
            {
                auto read = co_await cache_cell->lock.read();
                answered = answer_from_cache(task, cache_cell->cache, FRESH_FOR_NEW_TASK, now());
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
                update_cache(cache_cell->cache, std::move(*update), at);
                if (fast) fast->publish(cache_cell->cache, at);
            }
            if (job_counted) fast->non_reads.fetch_sub(1, std::memory_order_acq_rel);
            job_counted = false;
            std::deque<vadu::BusTask> waiting;
            waiting.swap(pending);
            for (auto& t : waiting) {
                auto read = co_await cache_cell->lock.read();
                if (!answer_from_cache(t, cache_cell->cache, FRESH_FOR_WAITING_TASK, now())) {
                    pending.push_back(std::move(t));
                }
            }
        }
        if (!current_job.valid() && !pending.empty()) {
            vadu::BusTask next = std::move(pending.front());
            pending.pop_front();
            job_counted = fast && !cache_may_answer(next);
            current_job = runtime::spawn(executor, execute_task(std::move(next), conn_cell, cache_cell), wake);
        }
    }
    // The end: abandon the running job, drop the waiting tasks unanswered, then the cache and
    // the connection, then the queue with whatever it still holds.
    if (fast) fast->withdraw();
    current_job = Job();
    pending.clear();
    cache_cell.reset();
    conn_cell.reset();
}

std::shared_ptr<TaskSender> spawn_handler(const runtime::asio::any_io_executor& executor,
                                          std::unique_ptr<vadu::Transport> transport, CacheClockFn now) {
    auto [tx, rx] = runtime::make_mpsc<vadu::BusTask>(HANDLER_QUEUE_CAPACITY);
    auto fast = std::make_shared<FastPath>(transport->kind(), now);
    // A stopped worker ends the loop like the end of its queue (by unwinding); any other
    // escaping exception is a broken invariant.
    runtime::spawn_stoppable(executor, handler_loop(std::move(rx), std::move(transport), now, fast),
                             [](std::exception_ptr e) {
                                 if (!e || runtime::is_cancellation(e)) return;
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const std::exception& ex) {
                                     errors::fatal(std::string("handler loop failed: ") + ex.what());
                                 }
                             });
    return std::make_shared<TaskSender>(TaskSender{TaskQueue(std::move(tx), std::move(fast))});
}

std::shared_ptr<TaskSender> spawn_serial_handler(const runtime::asio::any_io_executor& executor, std::string port_name,
                                                 std::uint32_t baudrate, CacheClockFn now) {
    return spawn_handler(
        executor, std::make_unique<vadu::SerialConnection>(vadu::new_serial_connection(std::move(port_name), baudrate)),
        now);
}

std::shared_ptr<TaskSender> spawn_net_handler(const runtime::asio::any_io_executor& executor,
                                              const runtime::asio::ip::tcp::endpoint& socket_addr, CacheClockFn now) {
    return spawn_handler(executor, std::make_unique<vadu::NetConnection>(vadu::new_net_connection(socket_addr)), now);
}

namespace {

std::atomic<std::uint64_t> g_fast_path_serials{0};

// What one thread has seen last of a few paths: the path's serial (0: none), the version it
// saw, and, once it saw that version twice running, the snapshot taken after it.
struct HeldSnapshot {
    std::uint64_t serial = 0;
    std::uint64_t version = 0;
    bool holding = false;
    std::shared_ptr<const vadu::ValueCache> snapshot;
};
thread_local std::array<HeldSnapshot, 8> t_held;

}  // namespace

FastPath::FastPath(vadu::TransportKind k, CacheClockFn clock)
    : kind(k), now(clock), serial(g_fast_path_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

void FastPath::publish(const vadu::ValueCache& cache, CacheTime at) {
    fresh.store(std::make_shared<const vadu::ValueCache>(fresh_part(cache, FRESH_FOR_NEW_TASK, at)),
                std::memory_order_release);
    version.fetch_add(1, std::memory_order_release);
}

void FastPath::withdraw() {
    fresh.store(nullptr, std::memory_order_release);
    version.fetch_add(1, std::memory_order_release);
}

const vadu::ValueCache* FastPath::snapshot(std::shared_ptr<const vadu::ValueCache>& keep) const {
    // A version seen here was moved on after its snapshot was stored: the snapshot taken after
    // it is that one or a later one.
    const std::uint64_t seen = version.load(std::memory_order_acquire);
    HeldSnapshot& held = t_held[serial % t_held.size()];
    if (held.serial == serial && held.version == seen) {
        if (!held.holding) {
            held.snapshot = fresh.load(std::memory_order_acquire);
            held.holding = true;
        }
        return held.snapshot.get();
    }
    held.serial = serial;
    held.version = seen;
    held.holding = false;
    held.snapshot.reset();
    keep = fresh.load(std::memory_order_acquire);
    return keep.get();
}

bool answer_fresh(vadu::BusTask& task, const FastPath& fast) {
    if (!cache_may_answer(task)) return false;
    // The count first: a snapshot published before a write's count went back is seen.
    if (fast.non_reads.load(std::memory_order_acquire) != 0) return false;
    std::shared_ptr<const vadu::ValueCache> keep;
    const vadu::ValueCache* snapshot = fast.snapshot(keep);
    if (!snapshot) return false;
    const bool logged = logging::log_enabled(logging::Level::Debug);
    std::string text;
    if (logged) text = vadu::debug_task(task, fast.kind);  // as the loop sees it: not yet answered
    if (!answer_from_cache(task, *snapshot, FRESH_FOR_NEW_TASK, fast.now())) return false;
    if (logged) logging::log(logging::Level::Debug, kHandlerTarget, got_task_text(text));
    return true;
}

}  // namespace vadu_server
