/*
 * Runs the worker contexts, their cancellable tasks and the pool for blocking jobs. Each
 * io_context carries a service that lists its stoppable tasks: spawning adds an entry, the task's
 * completion removes it, and stopping posts a cancellation to the executor of each entry still
 * listed. The blocking pool shares one io_context among its threads and counts unfinished jobs
 * under a mutex to decide when another thread is needed.
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <list>
#include <system_error>

namespace runtime {
namespace {

thread_local asio::io_context* t_current_worker = nullptr;

// The stoppable tasks of one execution context.
class StoppableTasks final : public asio::execution_context::service {
public:
    using key_type = StoppableTasks;
    static inline asio::execution_context::id id;

    explicit StoppableTasks(asio::execution_context& ctx) : service(ctx) {}

    struct Entry {
        explicit Entry(asio::any_io_executor ex) : executor(std::move(ex)) {}
        asio::any_io_executor executor;
        asio::cancellation_signal signal;  // touched on `executor` only
        // The entry's own place in the list, so that remove() needs no search.
        std::list<std::shared_ptr<Entry>>::iterator self;
    };

    // Registers a task; it is cancelled at once when the context is stopping already.
    std::shared_ptr<Entry> add(const asio::any_io_executor& executor) {
        auto entry = std::make_shared<Entry>(executor);
        std::lock_guard lock(mutex_);
        tasks_.push_front(entry);
        entry->self = tasks_.begin();
        // Cancelling under the lock cannot deadlock: cancel() only posts, so no handler runs here
        // that could call back into remove().
        if (stopping_) cancel(entry);
        return entry;
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        std::lock_guard lock(mutex_);
        tasks_.erase(entry->self);
    }

    void stop_all() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& entry : tasks_) cancel(entry);
    }

private:
    void shutdown() override {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }

    static void cancel(const std::shared_ptr<Entry>& entry) {
        // A cancellation_signal is not thread-safe, so the emit is posted to the task's executor.
        // The captured entry keeps the signal alive even if the task has ended and been removed by
        // then; the emit then finds nothing to cancel.
        asio::post(entry->executor, [entry] { entry->signal.emit(asio::cancellation_type::terminal); });
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::list<std::shared_ptr<Entry>> tasks_;
};

}  // namespace

asio::io_context* current_worker() noexcept { return t_current_worker; }

void spawn_stoppable(const asio::any_io_executor& executor, awaitable<void> job,
                     std::function<void(std::exception_ptr)> done) {
    auto& tasks = asio::use_service<StoppableTasks>(asio::query(executor, asio::execution::context));
    auto entry = tasks.add(executor);
    auto slot = entry->signal.slot();
    // The completion keeps the entry, and so the signal, until it has run.
    asio::co_spawn(executor, std::move(job),
                   asio::bind_cancellation_slot(slot, [&tasks, entry, done = std::move(done)](std::exception_ptr e) {
                       tasks.remove(entry);
                       if (done) done(e);
                   }));
}

void stop_tasks(asio::io_context& ctx) { asio::use_service<StoppableTasks>(ctx).stop_all(); }

bool is_cancellation(const std::exception_ptr& e) noexcept {
    // Rethrowing a null exception_ptr is undefined, so a task that ended normally is answered
    // here.
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const boost::system::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

WorkerPool::WorkerPool(std::size_t workers) {
    workers = std::max<std::size_t>(workers, 1);
    for (std::size_t i = 0; i < workers; ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        guards_.push_back(asio::make_work_guard(*contexts_.back()));
    }
    for (std::size_t i = 0; i < workers; ++i) {
        threads_.emplace_back([ctx = contexts_[i].get()] {
            t_current_worker = ctx;
            ctx->run();
            t_current_worker = nullptr;
        });
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    // The order matters: tasks are cancelled first, then the guards go so that run() can return
    // once the work is finished, and then the threads are joined. With the guards still held, the
    // join would never end.
    for (auto& c : contexts_) stop_tasks(*c);
    guards_.clear();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

BlockingPool::BlockingPool(std::size_t size)
    : size_(std::max<std::size_t>(size, 1)), work_(asio::make_work_guard(context_)) {}

BlockingPool::~BlockingPool() {
    // The work guard would keep run() going forever, so the context is stopped before the join.
    context_.stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined without the mutex, because a job still running takes it in
        // job_done().
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void BlockingPool::job_coming() {
    std::lock_guard lock(mutex_);
    // A thread is added when the unfinished jobs already occupy all threads. With size 4, one
    // thread and one job out, 1 >= 1 makes a second; once that first job has finished, 0 >= 1 is
    // false and the idle thread is reused.
    if (jobs_ >= threads_.size() && threads_.size() < size_) {
        try {
            threads_.emplace_back([this] { context_.run(); });
        } catch (const std::system_error&) {
            // The jobs queued so far are run by the threads there are; with none, nothing runs.
            if (threads_.empty()) throw;
        }
    }
    // Counted last, so a throw above leaves the count as it was.
    ++jobs_;
}

void BlockingPool::job_done() {
    std::lock_guard lock(mutex_);
    --jobs_;
}

BlockingPool& blocking_pool() {
    // hardware_concurrency() may return 0 when unknown; the maximum turns that into 4.
    static BlockingPool pool(std::max(4u, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace runtime
