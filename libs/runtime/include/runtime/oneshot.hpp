#pragma once
// A one-shot reply channel: exactly one answer, from any thread to a waiter on any executor.
//
// - send() consumes the sender; an answer whose receiver is gone is dropped (send gives false).
// - A sender dropped unanswered wakes the waiter at once, which then sees the channel closed.
// - is_complete() is true once the answer was given, the sender was dropped, or the receiver
//   was dropped; task debug texts show it.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/notify.hpp"

namespace runtime {

namespace detail {
template <class T>
struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_done = false;
    bool receiver_gone = false;
    Notify notify;

    bool complete() {
        std::lock_guard lock(mutex);
        return sender_done || receiver_gone;
    }
};
}  // namespace detail

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { close(); }

    // Delivers the answer. Returns false when the receiver is already gone (answer dropped).
    bool send(T value) {
        auto state = std::move(state_);
        if (!state) return false;
        {
            std::lock_guard lock(state->mutex);
            state->sender_done = true;
            if (state->receiver_gone) return false;
            state->value.emplace(std::move(value));
        }
        state->notify.notify_all();
        return true;
    }

    bool is_complete() const { return !state_ || state_->complete(); }
    bool valid() const noexcept { return static_cast<bool>(state_); }

private:
    void close() {
        if (!state_) return;
        auto state = std::move(state_);
        {
            std::lock_guard lock(state->mutex);
            state->sender_done = true;
        }
        state->notify.notify_all();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { release(); }

    // Waits for the answer; nullopt when the sender was dropped unanswered.
    awaitable<std::optional<T>> recv() {
        auto state = state_;
        if (!state) co_return std::nullopt;  // an empty receiver has nothing to wait for
        for (;;) {
            const auto seen = state->notify.epoch();
            {
                std::lock_guard lock(state->mutex);
                if (state->value) {
                    std::optional<T> v = std::move(state->value);
                    state->value.reset();
                    state->receiver_gone = true;
                    co_return v;
                }
                if (state->sender_done) co_return std::nullopt;
            }
            co_await state->notify.wait(seen);
        }
    }

    // The answer when it has been given already (it is taken, as by recv); nullopt otherwise.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (!state_->value) return std::nullopt;
        std::optional<T> v = std::move(state_->value);
        state_->value.reset();
        state_->receiver_gone = true;
        return v;
    }

    bool ready() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value() || state_->sender_done;
    }

private:
    void release() {
        if (!state_) return;
        std::optional<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            dropped = std::move(state_->value);
            state_->value.reset();
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace runtime
