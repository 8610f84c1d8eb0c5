/*
 * Turns a fatal error into a report, passes it to one process-wide hook and ends the process. The
 * hook is a shared pointer behind a mutex: a reporting thread takes its own reference and calls
 * the hook with the lock released, so a hook may itself take or set hooks. The terminate handler
 * makes a message from the current exception and joins the same path.
 */
#include "errors/fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "errors/process_end.hpp"

namespace errors {
namespace {

struct HookSlot {
    std::mutex mutex;
    std::shared_ptr<const FatalHook> hook;
};

HookSlot& slot() {
    static HookSlot* s = new HookSlot();  // never destroyed: fatal errors during static teardown
    return *s;
}

std::shared_ptr<const FatalHook> current_hook() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.hook) s.hook = std::make_shared<const FatalHook>(default_fatal_hook());
    return s.hook;
}

// One flag per thread, so a report on another thread at the same moment still reaches the hook.
thread_local bool t_reporting = false;

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

[[noreturn]] void on_terminate() noexcept {
    std::string message = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "uncaught exception of an unknown type";
        }
    }
    // The report's location is this call, not the place of the throw.
    fatal(message);
}

}  // namespace

std::string FatalReport::text() const {
    std::string out = fmt::format("panicked at {}:{}:{}", location.file_name(), location.line(), location.column());
    if (!message.empty()) {
        out += ":\n";
        out += message;
    }
    return out;
}

FatalHook default_fatal_hook() {
    return [](const FatalReport& report) { write_stderr(report.text() + "\n"); };
}

FatalHook take_fatal_hook() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    auto previous = s.hook ? s.hook : std::make_shared<const FatalHook>(default_fatal_hook());
    s.hook = std::make_shared<const FatalHook>(default_fatal_hook());
    // Returns a copy, because another thread may still be running the shared hook.
    return *previous;
}

void set_fatal_hook(FatalHook hook) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.hook = std::make_shared<const FatalHook>(std::move(hook));
}

void report_fatal(const FatalReport& report) noexcept {
    if (t_reporting) {
        // A hook failed in its turn: no second trip through the hooks.
        try {
            write_stderr(report.text() + "\n");
        } catch (...) {}
        // Leaves without end_process, so the process-end hooks do not run on this path.
        _exit(kFatalExitCode);
    }
    t_reporting = true;
    try {
        auto hook = current_hook();
        // An empty hook is skipped; calling it would throw std::bad_function_call.
        if (*hook) (*hook)(report);
    } catch (...) {
        write_stderr("fatal error hook failed\n");
    }
    t_reporting = false;
}

void fatal(std::string_view message, SourceLocation location) noexcept {
    report_fatal(FatalReport{message, location});
    end_process(kFatalExitCode);
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace errors
