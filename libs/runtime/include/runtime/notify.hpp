#pragma once
// Notify: the wake-up underneath every waiting primitive of this layer.
//
// A waiter reads the epoch, checks its condition under the owner's lock, and waits for the
// epoch to move on; notify_all() moves it on and completes every waiter. A change that happens
// after the check therefore always wakes the waiter: no lost wake-ups. Waits are thread-safe,
// complete on the waiter's own executor, keep that executor's work count up while pending,
// and support per-operation cancellation (they then complete with operation_aborted).

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include <boost/asio/any_completion_handler.hpp>

#include "runtime/asio.hpp"

namespace runtime {

namespace detail {
using WaitHandler = asio::any_completion_handler<void(error_code)>;

// Completes a stored wait on its own executor, never inline, with its cancellation slot
// cleared first.
inline void post_completion(WaitHandler handler, const asio::any_io_executor& executor, error_code ec) {
    asio::post(executor, [handler = std::move(handler), ec]() mutable {
        asio::get_associated_cancellation_slot(handler).clear();
        std::move(handler)(ec);
    });
}
}  // namespace detail

class Notify {
public:
    Notify() = default;
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;
    ~Notify();

    // An epoch value that is never reached: waiting on it completes at once.
    static constexpr std::uint64_t kAtOnce = ~std::uint64_t{0};

    std::uint64_t epoch() const noexcept { return epoch_.load(std::memory_order_acquire); }

    // Moves the epoch on and completes every pending wait with success.
    void notify_all();

    // Completes with success once the epoch differs from `seen` (at once when it already does).
    template <class Token>
    auto async_wait(std::uint64_t seen, Token&& token) {
        return asio::async_initiate<Token, void(error_code)>(
            [this, seen](auto handler) { this->initiate(seen, std::move(handler)); }, token);
    }

    awaitable<void> wait(std::uint64_t seen) { return async_wait(seen, asio::use_awaitable); }

private:
    using Handler = detail::WaitHandler;
    struct Waiter {
        std::uint64_t id;
        Handler handler;
        asio::any_io_executor executor;
    };

    template <class H>
    void initiate(std::uint64_t seen, H handler) {
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // The type-erased handler takes over the caller's cancellation slot and offers a
        // slot of its own, which is where the cancellation handler goes.
        Handler erased(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(erased);
        std::unique_lock lock(mutex_);
        if (epoch() != seen) {
            lock.unlock();
            complete(Waiter{0, std::move(erased), executor}, {});
            return;
        }
        const std::uint64_t id = ++next_id_;
        if (slot.is_connected()) {
            slot.assign([this, id](asio::cancellation_type) { cancel(id); });
        }
        waiters_.push_back(Waiter{id, std::move(erased), executor});
    }

    void cancel(std::uint64_t id);
    static void complete(Waiter w, error_code ec);

    std::mutex mutex_;
    std::atomic<std::uint64_t> epoch_{0};
    std::uint64_t next_id_ = 0;
    std::list<Waiter> waiters_;
};

}  // namespace runtime
