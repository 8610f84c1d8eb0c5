#pragma once
// Fatal program errors. A broken internal invariant stops the program with a fixed message
// through fatal(); input from outside never gets here: it yields an error value instead.
//
// Every fatal error becomes a FatalReport that goes through the installed hook. The default
// hook writes the report to stderr; an application installs its own hook in front of it
// (take_fatal_hook, then set_fatal_hook with a hook that calls the one it took). After the
// hook, fatal() ends the process with status 101 through end_process (the process-end hooks
// run, so log files are complete). std::terminate (an exception that nobody catches, on any
// thread) takes the same road once install_terminate_handler has run.

#include <functional>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace errors {

// Where a call was written, taken as a default argument. (std::source_location is not there for
// every compiler this project builds with.)
class SourceLocation {
public:
#ifdef __cpp_lib_source_location
    static constexpr SourceLocation current(std::source_location at = std::source_location::current()) noexcept {
        return SourceLocation(at.file_name(), at.line(), at.column());
    }
#else
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) noexcept {
        return SourceLocation(file, line, column);
    }
#endif
    constexpr SourceLocation() = default;
    constexpr SourceLocation(const char* file, unsigned line, unsigned column) noexcept
        : file_(file), line_(line), column_(column) {}
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }

private:
    const char* file_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};

// The exit status of a process that ended on a fatal error.
inline constexpr int kFatalExitCode = 101;

struct FatalReport {
    std::string_view message;  // may be empty: no message
    SourceLocation location;

    // "panicked at <file>:<line>:<column>:\n<message>"; without a message the lead-in and the
    // location alone.
    std::string text() const;
};

using FatalHook = std::function<void(const FatalReport&)>;

// The hook that writes "<report text>\n" to stderr.
FatalHook default_fatal_hook();
// Hands out the installed hook and puts the default hook in its place.
FatalHook take_fatal_hook();
void set_fatal_hook(FatalHook hook);

// Passes the report to the installed hook and returns; nothing ends. A fatal error inside a
// hook (on the same thread) is written to stderr and ends the process at once.
void report_fatal(const FatalReport& report) noexcept;

// report_fatal, then end_process(101).
[[noreturn]] void fatal(std::string_view message, SourceLocation location = SourceLocation::current()) noexcept;

// Makes std::terminate a fatal error whose message is the current exception's what() (or
// "uncaught exception of an unknown type", or "terminate called without an active exception").
void install_terminate_handler();

}  // namespace errors
