#pragma once
// A bounded multi-producer, single-consumer queue.
//
// - send() waits while the queue is full. Waiting senders form a line: each slot the receiver
//   frees goes to the first of them, whose item moves into the queue there and then, and only
//   that sender is woken. A cancelled send leaves nothing queued; a send fails, handing the
//   item back, once the receiver is gone.
// - try_send() never waits: a full queue (or senders waiting ahead) or a gone receiver leaves
//   the item with the caller.
// - The receiver sees the end only when every sender is gone and the queue is drained.
// - Dropping the receiver drops the queued items (their reply channels close).
// - The receiver's owner may wait for the queue and for events of its own with one wait:
//   waker() gives a function that wakes the receiver's wait() like an arriving item.
//
// Not Asio's channels: experimental in Boost 1.81, and with no wait shared with the owner's own events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "runtime/notify.hpp"

namespace runtime {

namespace detail {

template <class T>
struct MpscSendWaiter {
    std::optional<T> item;  // moves into the queue when the sender's turn comes
    std::optional<WaitHandler> handler;
    asio::any_io_executor executor;
};

template <class T>
struct MpscState {
    explicit MpscState(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::deque<T> items;
    std::deque<std::shared_ptr<MpscSendWaiter<T>>> waiting;  // senders in arrival order
    std::size_t senders = 0;
    bool receiver_alive = true;
    Notify readable;  // receiver waits: an item arrived, the last sender went, or a wake-up

    // The first waiting sender's item takes the slot just freed; its completion is returned
    // for the caller to post outside the lock.
    std::optional<std::pair<WaitHandler, asio::any_io_executor>> admit_first() {
        if (waiting.empty() || items.size() >= capacity) return std::nullopt;
        auto w = std::move(waiting.front());
        waiting.pop_front();
        items.push_back(std::move(*w->item));
        w->item.reset();
        std::pair<WaitHandler, asio::any_io_executor> done{std::move(*w->handler), w->executor};
        w->handler.reset();
        return done;
    }
};

}  // namespace detail

template <class T>
class MpscSender {
public:
    MpscSender() = default;
    explicit MpscSender(std::shared_ptr<detail::MpscState<T>> s) : state_(std::move(s)) { attach(); }
    MpscSender(const MpscSender& o) : state_(o.state_) { attach(); }
    MpscSender(MpscSender&& o) noexcept : state_(std::move(o.state_)) {}
    MpscSender& operator=(MpscSender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~MpscSender() { detach(); }

    // Queues the item, waiting for room. Returns nullopt when queued, or the item itself when
    // the receiver is gone.
    awaitable<std::optional<T>> send(T item) {
        auto state = state_;
        if (!state) co_return std::optional<T>(std::move(item));
        bool queued = false;
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive) co_return std::optional<T>(std::move(item));
            if (state->waiting.empty() && state->items.size() < state->capacity) {
                state->items.push_back(std::move(item));
                queued = true;
            }
        }
        if (queued) {
            state->readable.notify_all();
            co_return std::nullopt;
        }
        // Full, or others wait ahead: take a place in the line.
        auto waiter = std::make_shared<detail::MpscSendWaiter<T>>();
        // Not queued above, so the item is still whole.
        waiter->item.emplace(std::move(item));  // NOLINT(bugprone-use-after-move)
        // Named steps: no temporary lives across the suspension.
        auto initiation = [state, waiter](auto handler) { enqueue(state, waiter, std::move(handler)); };
        auto op = asio::async_initiate<const asio::as_tuple_t<asio::use_awaitable_t<>>&, void(error_code)>(
            std::move(initiation), asio::as_tuple(asio::use_awaitable));
        std::tuple<error_code> done = co_await std::move(op);
        const error_code ec = std::get<0>(done);
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return std::move(waiter->item);  // the receiver went while we waited
        co_return std::nullopt;
    }

    enum class TrySend : std::uint8_t { Sent, Full, Closed };

    // Queues the item when there is room, never waiting. The item is moved from only when it
    // was queued (Sent); on Full or Closed (the receiver is gone) the caller keeps it.
    TrySend try_send(T&& item) {
        auto state = state_;
        if (!state) return TrySend::Closed;
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive) return TrySend::Closed;
            if (!state->waiting.empty() || state->items.size() >= state->capacity) return TrySend::Full;
            state->items.push_back(std::move(item));
        }
        state->readable.notify_all();
        return TrySend::Sent;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }
    bool valid() const noexcept { return static_cast<bool>(state_); }

private:
    using State = detail::MpscState<T>;
    using Waiter = detail::MpscSendWaiter<T>;

    template <class H>
    static void enqueue(const std::shared_ptr<State>& state, const std::shared_ptr<Waiter>& waiter, H handler) {
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        detail::WaitHandler erased(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(erased);
        std::unique_lock lock(state->mutex);
        error_code at_once;
        if (!state->receiver_alive) {
            at_once = asio::error::broken_pipe;
        } else if (state->waiting.empty() && state->items.size() < state->capacity) {
            // Room appeared since the first look.
            state->items.push_back(std::move(*waiter->item));
            waiter->item.reset();
            lock.unlock();
            state->readable.notify_all();
            detail::post_completion(std::move(erased), executor, {});
            return;
        } else {
            waiter->handler.emplace(std::move(erased));
            waiter->executor = executor;
            state->waiting.push_back(waiter);
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<State>(state), w = std::weak_ptr<Waiter>(waiter)](
                                asio::cancellation_type) { cancel(weak.lock(), w.lock()); });
            }
            return;
        }
        lock.unlock();
        detail::post_completion(std::move(erased), executor, at_once);
    }

    // Leaves the line, unless the item has been taken into the queue (or refused) already.
    static void cancel(const std::shared_ptr<State>& state, const std::shared_ptr<Waiter>& waiter) {
        if (!state || !waiter) return;
        std::optional<detail::WaitHandler> handler;
        {
            std::lock_guard lock(state->mutex);
            for (auto it = state->waiting.begin(); it != state->waiting.end(); ++it) {
                if (*it == waiter) {
                    state->waiting.erase(it);
                    handler = std::move(waiter->handler);
                    waiter->handler.reset();
                    break;
                }
            }
        }
        if (handler) detail::post_completion(std::move(*handler), waiter->executor, asio::error::operation_aborted);
    }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<State> state_;
};

template <class T>
class MpscReceiver {
public:
    MpscReceiver() = default;
    explicit MpscReceiver(std::shared_ptr<detail::MpscState<T>> s) : state_(std::move(s)) {}
    MpscReceiver(MpscReceiver&&) noexcept = default;
    MpscReceiver& operator=(MpscReceiver&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~MpscReceiver() { close(); }

    // The next item, or nullopt once every sender is gone and the queue is empty.
    awaitable<std::optional<T>> recv() {
        for (;;) {
            const auto seen = state_->readable.epoch();
            if (auto r = try_take()) co_return std::move(*r);
            co_await state_->readable.wait(seen);
        }
    }

    // An item or the end is there to be taken (used by select; takes nothing).
    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return !state_->items.empty() || state_->senders == 0;
    }

    template <class Token>
    auto async_wait_ready(Token&& token) {
        return asio::async_initiate<Token, void(error_code)>(
            [this](auto handler) {
                auto seen = state_->readable.epoch();
                if (ready()) seen = Notify::kAtOnce;
                state_->readable.async_wait(seen, std::move(handler));
            },
            token);
    }

    // One wait for the queue and the owner's own events: read epoch(), look at the queue and
    // at the events, then wait(seen) if nothing was there. A wake-up or an item that came
    // after epoch() was read ends the wait at once.
    std::uint64_t epoch() const noexcept { return state_->readable.epoch(); }
    awaitable<void> wait(std::uint64_t seen) { return state_->readable.wait(seen); }
    std::function<void()> waker() const {
        return [state = state_] { state->readable.notify_all(); };
    }

    // Outer optional: whether anything was there; inner: the item, or nullopt for the end.
    std::optional<std::optional<T>> try_take() {
        std::optional<T> item;
        std::optional<std::pair<detail::WaitHandler, asio::any_io_executor>> admitted;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->items.empty()) {
                if (state_->senders == 0) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
                return std::nullopt;
            }
            item.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
            admitted = state_->admit_first();
        }
        if (admitted) detail::post_completion(std::move(admitted->first), admitted->second, {});
        return std::optional<std::optional<T>>(std::in_place, std::move(item));
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

private:
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        std::deque<std::shared_ptr<detail::MpscSendWaiter<T>>> refused;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
            refused.swap(state_->waiting);
        }
        for (auto& w : refused) {
            if (w->handler) detail::post_completion(std::move(*w->handler), w->executor, asio::error::broken_pipe);
        }
        state_.reset();
    }

    std::shared_ptr<detail::MpscState<T>> state_;
};

template <class T>
std::pair<MpscSender<T>, MpscReceiver<T>> make_mpsc(std::size_t capacity) {
    auto state = std::make_shared<detail::MpscState<T>>(capacity);
    return {MpscSender<T>(state), MpscReceiver<T>(state)};
}

}  // namespace runtime
