#pragma once
// One handler per bus connection: it owns the connection's transport and value cache and is
// reached only through its bounded queue (capacity 10).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <memory>

#include "platform/mpsc.hpp"
#include "vadu/tasks.hpp"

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

template <class T>
struct TaskSender {
    // Send with `co_await queue.send(task)`: nullopt once queued, the task back when the
    // handler has ended.
    platform::MpscSender<T> queue;
};

using SerialTaskSender = TaskSender<vadu::BusTask>;
using NetTaskSender = TaskSender<vadu::CentralTask>;

}  // namespace vadu_server

#include <string>

#include "platform/asio.hpp"
#include "platform/async_lock.hpp"
#include "vadu/net.hpp"
#include "vadu/serial.hpp"
#include "vadu/value_cache.hpp"
#include "vadu_server/value_cache.hpp"

namespace vadu_server {

// The connection's transport, shared between the loop and its running bus job.
template <class Conn>
struct ConnectionCell {
    explicit ConnectionCell(Conn c) : conn(std::move(c)) {}
    platform::AsyncMutex mutex;
    Conn conn;
};

// The connection's value cache: read-locked by cache answers and the running job, write-locked
// by the loop only after the job has ended.
struct CacheCell {
    explicit CacheCell(vadu::ValueCache c) : cache(std::move(c)) {}
    platform::AsyncRwLock lock;
    vadu::ValueCache cache;
};

// The bus job of a serial loop: connection mutex first, then the cache's read lock, for the
// whole task.
platform::awaitable<std::optional<vadu::CacheUpdate>> execute_serial_task(
    vadu::BusTask task, std::shared_ptr<ConnectionCell<vadu::SerialConnection>> conn,
    std::shared_ptr<CacheCell> cache);

// Creates the queue and starts the handler loop on `executor`, its cache timed by `now`.
// Waits for nothing, fails never.
std::shared_ptr<SerialTaskSender> spawn_serial_handler(const platform::asio::any_io_executor& executor,
                                                       std::string port_name, std::uint32_t baudrate,
                                                       CacheClockFn now = vadu::CacheClock::now);

platform::awaitable<void> serial_handler_loop(platform::MpscReceiver<vadu::BusTask> rx, vadu::SerialConnection conn,
                                              CacheClockFn now);

// The bus job of a gateway loop, in the same lock order: connection mutex, then the cache's
// read lock, released in reverse.
platform::awaitable<std::optional<vadu::CacheUpdate>> execute_net_task(
    vadu::CentralTask task, std::shared_ptr<ConnectionCell<vadu::NetConnection>> conn,
    std::shared_ptr<CacheCell> cache);

// Creates the queue and starts the gateway's handler loop on `executor`; connects to nothing
// until the first task needs the gateway.
std::shared_ptr<NetTaskSender> spawn_net_handler(const platform::asio::any_io_executor& executor,
                                                 const platform::asio::ip::tcp::endpoint& socket_addr,
                                                 CacheClockFn now = vadu::CacheClock::now);

platform::awaitable<void> net_handler_loop(platform::MpscReceiver<vadu::CentralTask> rx, vadu::NetConnection conn,
                                           CacheClockFn now);

}  // namespace vadu_server
