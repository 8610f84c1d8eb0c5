/*
 * Runs a fixed set of threads, each driving its own io_context, and records in thread-locals which
 * context a thread serves. next() hands the contexts out in turn. Blocking work has a separate,
 * process-wide pool.
 */
#include "platform/runtime.hpp"

#include <algorithm>

namespace platform {
namespace {
thread_local asio::io_context* t_current_worker = nullptr;
thread_local std::weak_ptr<asio::io_context> t_current_owner;
}

std::shared_ptr<asio::io_context> current_worker_share() noexcept { return t_current_owner.lock(); }

asio::io_context* current_worker() noexcept { return t_current_worker; }

// Scopes nest: the destructor puts back the previous pointer. The weak owner is left alone, so
// current_worker_share() does not follow a scope.
WorkerScope::WorkerScope(asio::io_context& ctx) : previous_(t_current_worker) { t_current_worker = &ctx; }
WorkerScope::~WorkerScope() { t_current_worker = previous_; }

WorkerPool::WorkerPool(std::size_t workers) {
    workers = std::max<std::size_t>(workers, 1);
    for (std::size_t i = 0; i < workers; ++i) {
        contexts_.push_back(std::make_shared<asio::io_context>(1));
        // The guard keeps run() from returning while a context has no work.
        guards_.push_back(asio::make_work_guard(*contexts_.back()));
    }
    for (std::size_t i = 0; i < workers; ++i) {
        threads_.emplace_back([ctx = contexts_[i]] {
            t_current_worker = ctx.get();
            t_current_owner = ctx;
            ctx->run();
            t_current_worker = nullptr;
            t_current_owner.reset();
        });
    }
}

WorkerPool::~WorkerPool() { stop(); }

asio::io_context& WorkerPool::next() {
    auto& ctx = *contexts_[next_];
    next_ = (next_ + 1) % contexts_.size();
    return ctx;
}

void WorkerPool::stop() {
    guards_.clear();
    // Handlers still queued are not waited for.
    for (auto& c : contexts_) c->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

asio::thread_pool& blocking_pool() {
    // hardware_concurrency() may return 0, hence the minimum of four.
    static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace platform
