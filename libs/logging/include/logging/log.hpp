#pragma once
// The logging facade: every record has a level and a target (the module path of its source,
// e.g. "vadu::serial" or "vadu_server::vadu_handler::handler"). Sinks receive the records;
// the default sink writes to stderr. Tests capture records with LogCapture.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace logging {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level l) noexcept;  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
// Parses "error", "warn", "info", "debug", "trace" (any letter case); false when unknown.
bool parse_level(std::string_view text, Level& out) noexcept;

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

using Sink = std::function<void(const Record&)>;

// Adds a sink that receives records up to `max_level`; returns its id.
int add_sink(Level max_level, Sink sink);
void remove_sink(int id);
// The stderr sink: on by default at Info; Level{0} switches it off.
void set_stderr_level(Level max_level);
void disable_stderr();

// True when some sink wants records of this level (cheap; check before formatting).
bool log_enabled(Level level) noexcept;

void log(Level level, std::string_view target, std::string_view message);
// Delivers a record made earlier, its time kept (for records written through a buffer).
void log_record(const Record& record);

template <class... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (!log_enabled(level)) return;
    log(level, target, fmt::format(f, std::forward<Args>(args)...));
}

// Collects every record (all levels) while it lives. Thread-safe.
class LogCapture {
public:
    struct Entry {
        Level level;
        std::string target;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    // Records whose target starts with `target_prefix`.
    std::vector<Entry> entries(std::string_view target_prefix) const;
    bool contains(Level level, std::string_view target, std::string_view message) const;
    std::size_t count(std::string_view message_prefix) const;
    void clear();

private:
    struct Impl;
    Impl* impl_;
    int sink_id_;
};

}  // namespace logging
