#pragma once
// One handler per bus connection: it owns the connection's transport and value cache and is
// reached only through its bounded queue (capacity 10).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/mpsc.hpp"
#include "vadu/tasks.hpp"
#include "vadu/value_cache.hpp"
#include "vadu_handler/value_cache.hpp"

namespace vadu_server {

inline constexpr std::size_t HANDLER_QUEUE_CAPACITY = 10;

// Why a task got no answer from its handler: the queue refused it (the handler has ended), or
// its reply channel closed unanswered.
enum class HandlerFailure : std::uint8_t { SendFailed, ReceiveFailed };

// "Error sending task to handler" / "Error receiving result": the log line, and the text the
// HTTP side answers with (500, a JSON string).
constexpr std::string_view handler_failure_text(HandlerFailure f) noexcept {
    return f == HandlerFailure::SendFailed ? "Error sending task to handler" : "Error receiving result";
}

// What the senders of one connection share with its handler loop, so that a fresh cached read
// can be answered on the requester's own thread: the loop stays the only writer of the cache
// and, after each bus job that changed it, publishes the cache's fresh part (every entry
// younger than FRESH_FOR_NEW_TASK, which is all that can answer a new task) as an immutable
// snapshot. `non_reads` counts the tasks the cache can never answer that are queued or
// running; while there is one, nothing is answered here, so a read never overtakes a write
// sent before it.
//
// A requester's thread keeps the snapshot it took last (a few connections' worth per thread)
// once it has found the same `version` twice running, and takes the published one again only
// once `version` has moved on: the usual cached read writes no shared memory. While each read
// publishes anew (reads of ever other values), nothing is kept, and the loop's thread frees
// the snapshots it made.
struct FastPath {
    FastPath(vadu::TransportKind k, CacheClockFn clock);
    const vadu::TransportKind kind;  // the connection's, for the log record
    const CacheClockFn now;
    const std::uint64_t serial;  // never the same for two paths of the process
    std::atomic<std::shared_ptr<const vadu::ValueCache>> fresh;
    std::atomic<std::uint64_t> version{0};  // moves on after every store to `fresh`
    std::atomic<std::uint32_t> non_reads{0};

    // The loop, after a job changed its cache at `at`.
    void publish(const vadu::ValueCache& cache, CacheTime at);
    // The loop, at its end: nothing is answered here any more.
    void withdraw();
    // The published snapshot (null when there is none). It holds until the thread's next call
    // and while `keep` (set when the thread does not keep the snapshot itself) lives.
    const vadu::ValueCache* snapshot(std::shared_ptr<const vadu::ValueCache>& keep) const;
};

// The fresh-read test of a new task on the requester's side: answers `task` from the
// published snapshot when the loop would answer it from its cache as a new task, writing the
// loop's log record for it; false leaves the task untouched.
bool answer_fresh(vadu::BusTask& task, const FastPath& fast);

// The sending side of a connection's queue.
class TaskQueue {
public:
    TaskQueue() = default;
    TaskQueue(runtime::MpscSender<vadu::BusTask> sender, std::shared_ptr<FastPath> fast = {})
        : sender_(std::move(sender)), fast_(std::move(fast)) {}

    // Queues the task: nullopt once queued, the task back when the handler has ended.
    runtime::awaitable<std::optional<vadu::BusTask>> send(vadu::BusTask item) {
        FastPath* counted = fast_ && !cache_may_answer(item) ? fast_.get() : nullptr;
        if (counted) counted->non_reads.fetch_add(1, std::memory_order_acq_rel);
        // Given back when the task does not reach the queue (refused, or the send cancelled);
        // once queued, the loop gives it back when the task's job has ended.
        struct Count {
            FastPath* fast;
            ~Count() {
                if (fast) fast->non_reads.fetch_sub(1, std::memory_order_acq_rel);
            }
        } count{counted};
        std::optional<vadu::BusTask> refused = co_await sender_.send(std::move(item));
        if (!refused) count.fast = nullptr;
        co_return refused;
    }

    // A fresh cached answer on the caller's thread (see FastPath); false when the task has to
    // go through the queue.
    bool answer_fresh(vadu::BusTask& item) const { return fast_ && vadu_server::answer_fresh(item, *fast_); }

    bool is_closed() const { return sender_.is_closed(); }

private:
    runtime::MpscSender<vadu::BusTask> sender_;
    std::shared_ptr<FastPath> fast_;
};

// What the registry keeps of a connection's handler, whichever its transport.
struct TaskSender {
    // Send with `co_await queue.send(task)`: nullopt once queued, the task back when the
    // handler has ended.
    TaskQueue queue;
};

}  // namespace vadu_server

#include <string>

#include "runtime/asio.hpp"
#include "runtime/async_lock.hpp"
#include "vadu/transport.hpp"
#include "vadu/value_cache.hpp"
#include "vadu_handler/value_cache.hpp"

namespace vadu_server {

// The connection's transport, shared between the loop and its running bus job.
struct ConnectionCell {
    explicit ConnectionCell(std::unique_ptr<vadu::Transport> t) : transport(std::move(t)) {}
    runtime::AsyncMutex mutex;
    std::unique_ptr<vadu::Transport> transport;
};

// The connection's value cache: read-locked by cache answers and the running job, write-locked
// by the loop only after the job has ended.
struct CacheCell {
    runtime::AsyncRwLock lock;
    vadu::ValueCache cache;
};

// The bus job: the connection's mutex first, then the cache's read lock, for the whole task;
// released in reverse.
runtime::awaitable<std::optional<vadu::CacheUpdate>> execute_task(vadu::BusTask task,
                                                                  std::shared_ptr<ConnectionCell> conn,
                                                                  std::shared_ptr<CacheCell> cache);

// The handler loop of one connection: it owns the transport and the value cache; the queue's
// end ends it. `fast`, when given, gets the fresh part of the cache after every job that
// changed it.
runtime::awaitable<void> handler_loop(runtime::MpscReceiver<vadu::BusTask> rx,
                                      std::unique_ptr<vadu::Transport> transport, CacheClockFn now,
                                      std::shared_ptr<FastPath> fast = {});

// Creates the queue and starts the handler loop of `transport` on `executor`, its cache timed
// by `now`. Waits for nothing, fails never.
std::shared_ptr<TaskSender> spawn_handler(const runtime::asio::any_io_executor& executor,
                                          std::unique_ptr<vadu::Transport> transport,
                                          CacheClockFn now = vadu::CacheClock::now);

// The handler of a serial connection; opens no port until the first task needs it.
std::shared_ptr<TaskSender> spawn_serial_handler(const runtime::asio::any_io_executor& executor, std::string port_name,
                                                 std::uint32_t baudrate, CacheClockFn now = vadu::CacheClock::now);

// The handler of a gateway connection; connects to nothing until the first task needs the
// gateway.
std::shared_ptr<TaskSender> spawn_net_handler(const runtime::asio::any_io_executor& executor,
                                              const runtime::asio::ip::tcp::endpoint& socket_addr,
                                              CacheClockFn now = vadu::CacheClock::now);

}  // namespace vadu_server
