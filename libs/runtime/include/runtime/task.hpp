#pragma once
// spawn(): runs a coroutine as a job of its own on an executor and gives a Task handle that
// can be polled for completion without consuming anything (for select) and then taken.
// Dropping the Task abandons the job: its coroutine is cancelled at its next wait, its
// result is discarded.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/notify.hpp"

namespace runtime {

namespace detail {
template <class T>
struct TaskState {
    std::mutex mutex;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    asio::cancellation_signal cancel;
    Notify notify;
};
}  // namespace detail

template <class T>
class Task {
public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            abandon();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Task() { abandon(); }

    bool valid() const noexcept { return static_cast<bool>(state_); }

    bool ready() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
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

    // The result of a finished job; rethrows what the job threw. Leaves the Task empty.
    T take() {
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        if (state->error) std::rethrow_exception(state->error);
        return std::move(*state->value);
    }

    awaitable<T> join() {
        for (;;) {
            const auto seen = state_->notify.epoch();
            if (ready()) co_return take();
            co_await state_->notify.wait(seen);
        }
    }

private:
    void abandon() {
        if (!state_) return;
        auto state = std::move(state_);
        bool done;
        {
            std::lock_guard lock(state->mutex);
            done = state->done;
        }
        if (!done) state->cancel.emit(asio::cancellation_type::terminal);
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `job` on `executor`. The job runs to its end, or until it is abandoned. `on_done`,
// when given, runs on the job's executor once the Task is ready (also after an abandoned
// job has unwound), e.g. to wake a loop that waits on its own queue and the job at once.
template <class T, class Executor>
Task<T> spawn(const Executor& executor, awaitable<T> job, std::function<void()> on_done = {}) {
    auto state = std::make_shared<detail::TaskState<T>>();
    asio::co_spawn(executor, std::move(job),
                   asio::bind_cancellation_slot(state->cancel.slot(),
                                                [state, on_done = std::move(on_done)](std::exception_ptr e, T value) {
                                                    {
                                                        std::lock_guard lock(state->mutex);
                                                        state->done = true;
                                                        if (e) state->error = e;
                                                        else state->value.emplace(std::move(value));
                                                    }
                                                    state->notify.notify_all();
                                                    if (on_done) on_done();
                                                }));
    return Task<T>(std::move(state));
}

}  // namespace runtime
