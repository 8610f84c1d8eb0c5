/*
 * Runs the shared handler loop over a serial connection and its bus tasks. The loop takes a task
 * from the queue, tries the cache through the traits, and passes what is left to
 * execute_serial_task as a job. That job only reads the cache and returns its update, which the
 * loop stores once the job has ended.
 */
#include "handler_loop.hpp"

namespace vadu_server {
namespace {

struct SerialTraits {
    using Task = vadu::BusTask;
    using Conn = vadu::SerialConnection;
    static vadu::ValueCache make_cache() { return vadu::ValueCache::for_serial(); }
    static bool answer(Task& t, const vadu::ValueCache& c, CacheAge age, CacheTime now) {
        return answer_from_cache(t, c, age, now);
    }
    static void update(vadu::ValueCache& c, vadu::CacheUpdate u, CacheTime now) { update_cache(c, std::move(u), now); }
    static std::string debug(const Task& t) { return vadu::debug_bus_task(t); }
    static runtime::awaitable<std::optional<vadu::CacheUpdate>> execute(Task t,
                                                                        std::shared_ptr<ConnectionCell<Conn>> conn,
                                                                        std::shared_ptr<CacheCell> cache) {
        return execute_serial_task(std::move(t), std::move(conn), std::move(cache));
    }
};

}  // namespace

runtime::awaitable<std::optional<vadu::CacheUpdate>> execute_serial_task(
    vadu::BusTask task, std::shared_ptr<ConnectionCell<vadu::SerialConnection>> conn,
    std::shared_ptr<CacheCell> cache) {
    // A job keeps the mutex for the whole exchange, so no other job can use the connection in
    // between. The read lock still lets the loop answer newly queued tasks from the cache while
    // this job waits for the bus.
    auto conn_guard = co_await conn->mutex.lock();
    auto cache_guard = co_await cache->lock.read();
    auto update = co_await vadu::execute_serial_bus_task(std::move(task), conn->conn, cache->cache);
    cache_guard.unlock();
    conn_guard.unlock();
    co_return update;
}

runtime::awaitable<void> serial_handler_loop(runtime::MpscReceiver<vadu::BusTask> rx, vadu::SerialConnection conn,
                                             CacheClockFn now) {
    // No FastPath is passed, so a loop started this way publishes no snapshots and keeps no count
    // of non-reads; its tasks are answered through the queue alone.
    return detail::run_handler_loop<SerialTraits>(std::move(rx), std::move(conn), now);
}

std::shared_ptr<SerialTaskSender> spawn_serial_handler(const runtime::asio::any_io_executor& executor,
                                                       std::string port_name, std::uint32_t baudrate,
                                                       CacheClockFn now) {
    auto [tx, rx] = runtime::make_mpsc<vadu::BusTask>(HANDLER_QUEUE_CAPACITY);
    auto fast = std::make_shared<FastPath>(now);
    detail::start_handler_loop<SerialTraits>(executor, std::move(rx),
                                             vadu::new_serial_connection(std::move(port_name), baudrate), now, fast);
    return std::make_shared<SerialTaskSender>(
        SerialTaskSender{TaskQueue<vadu::BusTask>(std::move(tx), std::move(fast))});
}

}  // namespace vadu_server
