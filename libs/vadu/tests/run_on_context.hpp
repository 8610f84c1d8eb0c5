#pragma once
// Runs a coroutine to its end on a test's own I/O context and hands back what it returned.

#include <optional>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"

namespace vadu_tests {

template <class T>
T run(runtime::asio::io_context& ctx, runtime::awaitable<T> a) {
    auto wrapped = [](runtime::awaitable<T> a) -> runtime::awaitable<std::optional<T>> {
        co_return co_await std::move(a);
    };
    auto f = runtime::asio::co_spawn(ctx, wrapped(std::move(a)), runtime::asio::use_future);
    ctx.restart();
    ctx.run();
    return std::move(*f.get());
}

}  // namespace vadu_tests
