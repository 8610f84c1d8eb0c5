/*
 * Binds the shared handler loop to gateway connections: the traits forward its cache lookups,
 * cache updates, log text and bus jobs to the functions for central tasks. Spawning creates the
 * bounded queue, gives the receiving end to the loop and returns the sending end. The loop then
 * runs one job at a time through execute_net_task and stores the update that the job returns.
 */
#include "handler_loop.hpp"

namespace vadu_server {
namespace {

struct NetTraits {
    using Task = vadu::CentralTask;
    using Conn = vadu::NetConnection;
    static vadu::ValueCache make_cache() { return vadu::ValueCache::for_gateway(); }
    static bool answer(Task& t, const vadu::ValueCache& c, CacheAge age, CacheTime now) {
        return answer_from_cache_net(t, c, age, now);
    }
    static void update(vadu::ValueCache& c, vadu::CacheUpdate u, CacheTime now) {
        update_cache_net(c, std::move(u), now);
    }
    static std::string debug(const Task& t) { return vadu::debug_central_task(t); }
    static runtime::awaitable<std::optional<vadu::CacheUpdate>> execute(Task t,
                                                                        std::shared_ptr<ConnectionCell<Conn>> conn,
                                                                        std::shared_ptr<CacheCell> cache) {
        return execute_net_task(std::move(t), std::move(conn), std::move(cache));
    }
};

}  // namespace

runtime::awaitable<std::optional<vadu::CacheUpdate>> execute_net_task(
    vadu::CentralTask task, std::shared_ptr<ConnectionCell<vadu::NetConnection>> conn,
    std::shared_ptr<CacheCell> cache) {
    auto conn_guard = co_await conn->mutex.lock();
    auto cache_guard = co_await cache->lock.read();
    auto update = co_await vadu::execute_net_central_task(std::move(task), conn->conn, cache->cache);
    // Both locks are given up before the update is handed back, because the loop takes the cache's
    // write lock to store it.
    cache_guard.unlock();
    conn_guard.unlock();
    co_return update;
}

runtime::awaitable<void> net_handler_loop(runtime::MpscReceiver<vadu::CentralTask> rx, vadu::NetConnection conn,
                                          CacheClockFn now) {
    return detail::run_handler_loop<NetTraits>(std::move(rx), std::move(conn), now);
}

std::shared_ptr<NetTaskSender> spawn_net_handler(const runtime::asio::any_io_executor& executor,
                                                 const runtime::asio::ip::tcp::endpoint& socket_addr,
                                                 CacheClockFn now) {
    auto [tx, rx] = runtime::make_mpsc<vadu::CentralTask>(HANDLER_QUEUE_CAPACITY);
    // The sender raises non_reads in this object and the loop lowers it, so both must hold the
    // same one. The loop gets its own reference first; only the return statement moves this one
    // away.
    auto fast = std::make_shared<FastPath>(now);
    detail::start_handler_loop<NetTraits>(executor, std::move(rx), vadu::new_net_connection(socket_addr), now, fast);
    return std::make_shared<NetTaskSender>(NetTaskSender{TaskQueue<vadu::CentralTask>(std::move(tx), std::move(fast))});
}

}  // namespace vadu_server
