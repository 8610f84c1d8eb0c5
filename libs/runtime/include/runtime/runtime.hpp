#pragma once
// Worker contexts, stoppable tasks and the blocking pool.
//
// A WorkerPool is a set of single-threaded io_contexts, one thread each. Code running on a
// worker thread finds its own context through current_worker(), so a task can be started on
// the worker that asked for it.
//
// Long-lived tasks (connections, handler loops, agents) are started with spawn_stoppable().
// Stopping a context (stop_tasks(), WorkerPool::stop()) cancels each of them at its next
// wait; they unwind on their own worker, and the pool's threads end once nothing is left to
// run. Nothing is torn down under a task that is still running.
//
// The blocking pool runs jobs that may block a thread (serial port I/O, port enumeration,
// file loading); run_blocking() awaits such a job and resumes on the caller's executor. A
// caller that is cancelled resumes at once; the job runs to its end on the pool, its result
// is discarded, and the caller's context keeps running (its run() does not return) until it
// has.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>

#include "runtime/asio.hpp"

namespace runtime {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t workers);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    std::size_t size() const noexcept { return contexts_.size(); }
    asio::io_context& worker(std::size_t i) { return *contexts_.at(i); }

    // Stops the stoppable tasks of every worker, waits until each worker has nothing left to
    // run (blocking jobs still out included) and joins the threads. Also done by the
    // destructor; more calls do nothing.
    void stop();

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
};

// The io_context of the worker thread that runs the caller, or nullptr elsewhere.
asio::io_context* current_worker() noexcept;

// Starts `job` on `executor` (an io_context's) as a task of its own that stop_tasks() of that
// context cancels. `done` gets what ended the job: nothing when it returned, the exception
// otherwise (a stopped job ends with operation_aborted, unless it catches that itself).
void spawn_stoppable(const asio::any_io_executor& executor, awaitable<void> job,
                     std::function<void(std::exception_ptr)> done = {});

// Cancels every stoppable task of `ctx` that still runs, and every one started on it from now
// on. Thread-safe; each task is cancelled on its own executor.
void stop_tasks(asio::io_context& ctx);

// Whether `e` is the operation_aborted of a cancelled wait.
bool is_cancellation(const std::exception_ptr& e) noexcept;

// A pool for jobs that may block their thread. It makes its threads as the jobs come: never
// fewer than the jobs posted and not yet finished, up to its size, so that a process that
// posts one job has one thread and no job waits while the pool is below its size. A thread,
// once made, stays until the pool goes.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t size);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Stops the pool: jobs not yet begun are dropped; waits for the running ones.
    ~BlockingPool();

    // Queues `job` (a move-only callable is fine). When no thread can be made and the pool has
    // none yet, throws the std::system_error of the failed attempt and queues nothing.
    template <class F>
    void post(F job) {
        job_coming();
        asio::post(context_, [this, job = std::move(job)]() mutable {
            job();
            job_done();
        });
    }

    std::size_t size() const noexcept { return size_; }
    // The threads made so far.
    std::size_t threads() const;

private:
    void job_coming();
    void job_done();

    const std::size_t size_;
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    mutable std::mutex mutex_;
    std::size_t jobs_ = 0;  // posted and not yet finished
    std::vector<std::thread> threads_;
};

// The shared pool for blocking jobs: as many threads as the machine has, at least 4.
BlockingPool& blocking_pool();

namespace detail {

// One blocking job between the pool and its caller: the result, and the caller's completion
// while it still waits.
template <class R>
struct BlockingJob {
    using Handler = asio::any_completion_handler<void(error_code)>;
    std::mutex mutex;
    std::optional<Handler> waiter;
    asio::any_io_executor executor;  // the waiter's
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    std::exception_ptr error;

    // The waiter, if it still waits; it is completed by the one who takes it.
    std::optional<Handler> take_waiter() {
        std::lock_guard lock(mutex);
        std::optional<Handler> w = std::move(waiter);
        waiter.reset();
        return w;
    }

    void complete(Handler handler, error_code ec) {
        asio::post(executor, [handler = std::move(handler), ec]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(ec);
        });
    }
};

}  // namespace detail

// Runs `f` on the blocking pool and resumes on the caller's executor with its result.
// Exceptions thrown by `f` are rethrown in the caller. A cancelled caller resumes at once with
// operation_aborted (see the top of this file).
template <class F>
awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    using Job = detail::BlockingJob<R>;
    auto job = std::make_shared<Job>();
    auto start = [job, f = std::move(f)](auto handler) mutable {
        // Keeps the caller's context running while the job is out, cancelled or not.
        job->executor = asio::get_associated_executor(handler);
        auto work = asio::prefer(job->executor, asio::execution::outstanding_work.tracked);
        typename Job::Handler erased(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(erased);
        {
            std::lock_guard lock(job->mutex);
            job->waiter.emplace(std::move(erased));
        }
        if (slot.is_connected()) {
            slot.assign([job](asio::cancellation_type) {
                if (auto w = job->take_waiter()) job->complete(std::move(*w), asio::error::operation_aborted);
            });
        }
        blocking_pool().post([job, f = std::move(f), work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                } else {
                    job->result.emplace(f());
                }
            } catch (...) {
                job->error = std::current_exception();
            }
            if (auto w = job->take_waiter()) job->complete(std::move(*w), {});
        });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code)>(std::move(start),
                                                                                    asio::use_awaitable);
    if (job->error) std::rethrow_exception(job->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*job->result);
}

}  // namespace runtime
