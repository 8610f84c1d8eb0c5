#pragma once
// A named thread with a stack of a chosen size that the caller waits for:
//
//   auto context = run_on_thread("gen-app-context", 8 * 1024 * 1024, [&] { return build(); });
//   if (!context) ...;  // ThreadFailure: the thread could not be made, or its body failed
//
// An exception that leaves the body is the thread's fatal error: it is reported through the
// fatal-error hook (report_fatal, with the call site of run_on_thread as the location) and the
// call answers Panicked; the process goes on, and the caller decides what follows.

#include <cstddef>
#include <functional>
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
