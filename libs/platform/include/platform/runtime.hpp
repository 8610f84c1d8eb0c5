#pragma once
// Worker contexts and the blocking pool.
//
// A WorkerPool is a set of single-threaded io_contexts, one thread each. Code running on a
// worker thread finds its own context through current_worker(), so a task can be started on
// the worker that asked for it. The blocking pool runs jobs that may block a thread (serial
// port I/O, port enumeration, file loading); run_blocking() awaits such a job and resumes on
// the caller's executor.

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/asio.hpp"

namespace platform {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t workers);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    std::size_t size() const noexcept { return contexts_.size(); }
    asio::io_context& worker(std::size_t i) { return *contexts_.at(i); }
    // The workers in turn, for handing out new connections.
    asio::io_context& next();

    // Stops every worker and joins their threads (also done by the destructor).
    void stop();

private:
    std::vector<std::shared_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

// The io_context of the worker thread that runs the caller, or nullptr elsewhere.
asio::io_context* current_worker() noexcept;
// A share of the current worker's io_context when a WorkerPool owns it (nullptr elsewhere):
// it keeps the context alive for a blocking job that is still out when the pool goes away.
std::shared_ptr<asio::io_context> current_worker_share() noexcept;

// Marks the calling thread as a worker of `ctx` for its lifetime (tests, single-thread hosts).
class WorkerScope {
public:
    explicit WorkerScope(asio::io_context& ctx);
    ~WorkerScope();
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;

private:
    asio::io_context* previous_;
};

// The shared pool for blocking jobs.
asio::thread_pool& blocking_pool();

// Runs `f` on the blocking pool and resumes on the caller's executor with its result.
// Exceptions thrown by `f` are rethrown in the caller.
template <class F>
awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    auto caller = co_await asio::this_coro::executor;
    auto keep_alive = current_worker_share();
    // Hop onto the pool, run the job there, and hop back; the job and its result live in
    // this coroutine's frame throughout.
    co_await asio::post(asio::bind_executor(blocking_pool().get_executor(), asio::use_awaitable));
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
        co_await asio::post(asio::bind_executor(caller, asio::use_awaitable));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        try {
            result.emplace(f());
        } catch (...) {
            error = std::current_exception();
        }
        co_await asio::post(asio::bind_executor(caller, asio::use_awaitable));
        if (error) std::rethrow_exception(error);
        co_return std::move(*result);
    }
}

}  // namespace platform
