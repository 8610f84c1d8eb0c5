#pragma once
// Ending the process on purpose: run the registered hooks (log files flush here), flush the
// standard streams and leave at once with the given status, so that no static destructor and
// no other thread still running can change what the process reports.

#include <functional>

namespace errors {

// Registers a hook that end_process runs before the process ends, in registration order.
// A hook must not block for long and must not call end_process; an exception from a hook is
// swallowed. Thread-safe.
void on_process_end(std::function<void()> hook);

// Runs the hooks once, flushes stdout and stderr (C and C++ streams) and ends the process
// with `code` through _exit. A second call while the first is still running its hooks (from a
// hook or another thread) skips the hooks and only flushes and exits.
[[noreturn]] void end_process(int code) noexcept;

}  // namespace errors
