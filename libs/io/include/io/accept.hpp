#pragma once
// What accept loops share: telling a failed listener from a passing accept error, the pause
// before the next try, and close-on-exec for the sockets they hand out.
//
//   AcceptBackoff backoff;
//   for (;;) {
//       auto [ec, socket] = co_await acceptor.async_accept(...);
//       if (ec) {
//           if (!is_transient_accept_error(ec)) break;       // the listener is gone
//           co_await pause(backoff.next());                   // 5 ms, 10 ms, ... 1 s
//           continue;
//       }
//       backoff.reset();
//       ...
//   }

#include <chrono>

#include "runtime/asio.hpp"

namespace io {

// False for the errors of a listener that no longer works (closed, not a socket, not
// listening); true for everything else: an aborted or failed connection, EINTR, too many open
// files, no memory or buffers, and the network errors that Linux hands on from new sockets.
bool is_transient_accept_error(const runtime::error_code& ec) noexcept;

// The pause after each failed accept in a row: 5 ms, doubled each time, at most 1 s.
class AcceptBackoff {
public:
    std::chrono::milliseconds next() noexcept;
    void reset() noexcept { next_ = kFirst; }

private:
    static constexpr std::chrono::milliseconds kFirst{5};
    static constexpr std::chrono::milliseconds kLast{1000};
    std::chrono::milliseconds next_ = kFirst;
};

// Sets FD_CLOEXEC on a descriptor (an accepted socket, a listener); false when that fails.
bool set_close_on_exec(int fd) noexcept;

}  // namespace io
