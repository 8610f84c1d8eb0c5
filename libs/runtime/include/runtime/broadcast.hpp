#pragma once
// A broadcast channel with room for `capacity` values.
//
// - The sender never waits; each subscriber reads every value at its own pace.
// - A subscriber that falls more than `capacity` values behind loses the oldest ones: its next
//   receive reports how many it missed and it goes on with the oldest value kept.
// - A new subscription sees only values sent after it was made.
// - send() fails (and drops the value) when no subscription is left.
// - When the sender is gone, subscribers read what is left and then see the end.

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "runtime/notify.hpp"

namespace runtime {

struct Lagged {
    std::uint64_t missed;
};
struct Closed {};

namespace detail {
template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::deque<T> values;        // the newest `capacity` values
    std::uint64_t next_seq = 0;  // sequence number of the next value sent
    std::size_t receivers = 0;
    bool sender_alive = true;
    Notify notify;

    std::uint64_t oldest_seq() const { return next_seq - values.size(); }
};
}  // namespace detail

template <class T>
class BroadcastReceiver {
public:
    using RecvResult = std::variant<T, Lagged, Closed>;

    BroadcastReceiver() = default;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s, std::uint64_t cursor)
        : state_(std::move(s)), cursor_(cursor) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    BroadcastReceiver(BroadcastReceiver&& o) noexcept : state_(std::move(o.state_)), cursor_(o.cursor_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
            cursor_ = o.cursor_;
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { release(); }

    // A new subscription that sees only values sent from now on.
    BroadcastReceiver resubscribe() const {
        std::uint64_t now;
        {
            std::lock_guard lock(state_->mutex);
            now = state_->next_seq;
        }
        return BroadcastReceiver(state_, now);
    }

    // The next value, Lagged when values were lost, or Closed once the sender is gone and
    // everything sent has been read.
    awaitable<RecvResult> recv() {
        for (;;) {
            const auto seen = state_->notify.epoch();
            if (auto r = try_recv(); !std::holds_alternative<Empty>(r)) {
                co_return std::visit(
                    [](auto&& v) -> RecvResult {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, Empty>) return Closed{};
                        else return RecvResult(std::forward<decltype(v)>(v));
                    },
                    std::move(r));
            }
            co_await state_->notify.wait(seen);
        }
    }

    struct Empty {};
    std::variant<T, Lagged, Closed, Empty> try_recv() {
        std::lock_guard lock(state_->mutex);
        const auto oldest = state_->oldest_seq();
        if (cursor_ < oldest) {
            const auto missed = oldest - cursor_;
            cursor_ = oldest;
            return Lagged{missed};
        }
        if (cursor_ < state_->next_seq) {
            T v = state_->values[static_cast<std::size_t>(cursor_ - oldest)];
            ++cursor_;
            return v;
        }
        if (!state_->sender_alive) return Closed{};
        return Empty{};
    }

    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return cursor_ < state_->next_seq || !state_->sender_alive;
    }

    template <class Token>
    auto async_wait_ready(Token&& token) {
        return asio::async_initiate<Token, void(error_code)>(
            [this](auto handler) {
                auto seen = state_->notify.epoch();
                if (ready()) seen = Notify::kAtOnce;
                state_->notify.async_wait(seen, std::move(handler));
            },
            token);
    }

private:
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
        state_.reset();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t cursor_ = 0;
};

template <class T>
class BroadcastSender {
public:
    BroadcastSender() = default;
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> s) : state_(std::move(s)) {}
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~BroadcastSender() { close(); }

    // Sends to every subscription; false (value dropped) when there is none.
    bool send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0) return false;
            state_->values.push_back(std::move(value));
            if (state_->values.size() > state_->capacity) state_->values.pop_front();
            ++state_->next_seq;
        }
        state_->notify.notify_all();
        return true;
    }

    BroadcastReceiver<T> subscribe() const {
        std::uint64_t now;
        {
            std::lock_guard lock(state_->mutex);
            now = state_->next_seq;
        }
        return BroadcastReceiver<T>(state_, now);
    }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->notify.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity) {
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
    return {BroadcastSender<T>(state), BroadcastReceiver<T>(state, 0)};
}

}  // namespace runtime
