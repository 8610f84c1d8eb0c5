#pragma once
// A named thread with a stack of a chosen size that the caller waits for:
//
//   auto context = run_on_thread("gen-app-context", 8 * 1024 * 1024, [&] { return build(); });
//   if (!context) ...;  // ThreadFailure: the thread could not be made, or its body failed
//
// An exception that leaves the body is the thread's fatal error: it is reported through the
// fatal-error hook (report_fatal, with the call site of run_on_thread as the location) and the
// call answers Panicked; the process goes on, and the caller decides what follows.
//
// start_thread makes the same thread but leaves the wait to the caller, who may do other work
// meanwhile; wait() answers what run_on_thread would have answered:
//
//   auto building = start_thread("gen-app-context", 8 * 1024 * 1024, [&] { ... });
//   ... other work ...
//   if (auto done = building.wait(); !done) ...;

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "errors/fatal.hpp"
#include "errors/result.hpp"

namespace runtime {

struct ThreadFailure {
    enum class Kind { SpawnFailed, Panicked } kind;
    std::string message;  // the system's error text, or the body's fatal error
};

// A thread made by start_thread. Its end is waited for by wait(), or else when it is destroyed.
class StartedThread {
public:
    StartedThread(StartedThread&& other) noexcept;
    StartedThread& operator=(StartedThread&&) = delete;
    StartedThread(const StartedThread&) = delete;
    StartedThread& operator=(const StartedThread&) = delete;
    ~StartedThread();

    // Waits for the thread's end: SpawnFailed when it could not be made, Panicked when its body
    // failed. Called once.
    errors::Result<void, ThreadFailure> wait();

    struct Call;

private:
    friend StartedThread start_thread(const std::string&, std::size_t, std::function<void()>, errors::SourceLocation);
    explicit StartedThread(std::unique_ptr<Call> call) noexcept;
    std::unique_ptr<Call> call_;
};

// Starts `body` on a new thread named `name` (Linux keeps the first 15 bytes) with a stack of
// `stack_size` bytes; a thread that cannot be made is told by wait().
StartedThread start_thread(const std::string& name, std::size_t stack_size, std::function<void()> body,
                           errors::SourceLocation location = errors::SourceLocation::current());

// Runs `body` on a new thread named `name` (Linux keeps the first 15 bytes) with a stack of
// `stack_size` bytes, and waits until it has ended.
errors::Result<void, ThreadFailure> run_on_thread_and_wait(
    const std::string& name, std::size_t stack_size, const std::function<void()>& body,
    errors::SourceLocation location = errors::SourceLocation::current());

template <class F>
errors::Result<std::invoke_result_t<F>, ThreadFailure> run_on_thread(
    const std::string& name, std::size_t stack_size, F&& body,
    errors::SourceLocation location = errors::SourceLocation::current()) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        return run_on_thread_and_wait(name, stack_size, std::function<void()>(std::forward<F>(body)), location);
    } else {
        std::optional<R> result;
        auto done = run_on_thread_and_wait(
            name, stack_size, [&] { result.emplace(body()); }, location);
        if (!done) return errors::err(done.error());
        return std::move(*result);
    }
}

}  // namespace runtime
