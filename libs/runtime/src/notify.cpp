/*
 * Unlinks waiters from the shared list under the mutex and completes them after the lock is
 * released. Whoever takes an entry off the list completes it, so a notification and a cancellation
 * racing for the same waiter cannot both complete it.
 */
#include "runtime/notify.hpp"

namespace runtime {

Notify::~Notify() {
    std::list<Waiter> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(waiters_);
    }
    for (auto& w : pending) complete(std::move(w), asio::error::operation_aborted);
}

void Notify::notify_all() {
    std::list<Waiter> pending;
    {
        std::lock_guard lock(mutex_);
        epoch_.fetch_add(1, std::memory_order_acq_rel);
        pending.swap(waiters_);
    }
    for (auto& w : pending) complete(std::move(w), {});
}

void Notify::cancel(std::uint64_t id) {
    std::list<Waiter> found;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id == id) {
                // Splicing relinks the node without copying its handler. An id no longer in the
                // list leaves `found` empty, and the cancellation does nothing.
                found.splice(found.begin(), waiters_, it);
                break;
            }
        }
    }
    for (auto& w : found) complete(std::move(w), asio::error::operation_aborted);
}

void Notify::complete(Waiter w, error_code ec) { detail::post_completion(std::move(w.handler), w.executor, ec); }

}  // namespace runtime
