#pragma once
// A bounded multi-producer, single-consumer queue.
//
// - send() waits while the queue is full; it is cancellation-safe (a cancelled send leaves
//   nothing queued) and fails, handing the item back, once the receiver is gone.
// - try_send() never waits: a full queue or a gone receiver leaves the item with the caller.
// - The receiver sees the end only when every sender is gone and the queue is drained.
// - Dropping the receiver drops the queued items (their reply channels close).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/notify.hpp"

namespace platform {

namespace detail {
template <class T>
struct MpscState {
    explicit MpscState(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    Notify readable;  // receiver waits: an item arrived, or the last sender went
    Notify writable;  // senders wait: room appeared, or the receiver went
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
        for (;;) {
            const auto seen = state->writable.epoch();
            {
                std::lock_guard lock(state->mutex);
                if (!state->receiver_alive) co_return std::optional<T>(std::move(item));
                if (state->items.size() < state->capacity) {
                    state->items.push_back(std::move(item));
                    break;
                }
            }
            co_await state->writable.wait(seen);
        }
        state->readable.notify_all();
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
            if (state->items.size() >= state->capacity) return TrySend::Full;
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

    std::shared_ptr<detail::MpscState<T>> state_;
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

    // Outer optional: whether anything was there; inner: the item, or nullopt for the end.
    std::optional<std::optional<T>> try_take() {
        std::optional<T> item;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->items.empty()) {
                if (state_->senders == 0) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
                return std::nullopt;
            }
            item.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
        }
        state_->writable.notify_all();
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
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::MpscState<T>> state_;
};

template <class T>
std::pair<MpscSender<T>, MpscReceiver<T>> make_mpsc(std::size_t capacity) {
    auto state = std::make_shared<detail::MpscState<T>>(capacity);
    return {MpscSender<T>(state), MpscReceiver<T>(state)};
}

}  // namespace platform
