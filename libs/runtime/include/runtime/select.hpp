#pragma once
// select_ready(): waits until at least one of several sources has something to take, and
// returns the index of one ready source, drawn at random among those that are ready.
//
// It never takes anything itself: a source only reports readiness (ready()) and can be waited
// on for readiness (async_wait_ready()). The waits for the sources that did not fire are
// cancelled, which loses nothing because a readiness wait consumes nothing. The caller then
// takes from the chosen source. A running job (see Task) is never disturbed.
//
// A null source pointer is disabled: never ready, never waited on.

#include <array>
#include <cstddef>
#include <exception>
#include <random>

#include "runtime/notify.hpp"

namespace runtime {

// A source that is never ready; stands in for a disabled branch.
class NeverReady {
public:
    bool ready() const noexcept { return false; }
    template <class Token>
    auto async_wait_ready(Token&& token) {
        return notify_.async_wait(notify_.epoch(), std::forward<Token>(token));
    }

private:
    Notify notify_;
};

namespace detail {
template <class S>
awaitable<void> wait_ready(S* s, NeverReady& never) {
    if (s) co_await s->async_wait_ready(asio::use_awaitable);
    else co_await never.async_wait_ready(asio::use_awaitable);
}

template <class S>
bool is_ready(S* s) {
    return s && s->ready();
}
}  // namespace detail

template <class Rng, class... S>
awaitable<std::size_t> select_ready(Rng& rng, S*... sources) {
    using namespace asio::experimental::awaitable_operators;
    static_assert(sizeof...(S) >= 2);
    for (;;) {
        std::array<bool, sizeof...(S)> ready{detail::is_ready(sources)...};
        std::array<std::size_t, sizeof...(S)> which{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            if (ready[i]) which[n++] = i;
        }
        if (n == 1) co_return which[0];
        if (n > 1) {
            std::uniform_int_distribution<std::size_t> pick(0, n - 1);
            co_return which[pick(rng)];
        }
        std::array<NeverReady, sizeof...(S)> never;
        std::size_t k = 0;
        auto wait = [&](auto* s) { return detail::wait_ready(s, never[k++]); };
        try {
            co_await (... || wait(sources));
        } catch (const asio::multiple_exceptions& e) {
            // A cancelled select cancels every wait: hand on the first one's operation_aborted.
            std::rethrow_exception(e.first_exception());
        }
    }
}

}  // namespace runtime
