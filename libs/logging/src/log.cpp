/*
 * Delivers log records to stderr and to registered sinks, all kept in one process-wide registry. A
 * message gets its time stamp in log() and goes on to log_record(), which calls the sinks on the
 * caller's thread under a shared lock. Changes to the sinks or the stderr level take the lock
 * exclusively and finish by recomputing one atomic maximum, so unwanted records are dropped
 * without locking. LogCapture is built on the same path, as a sink that copies records into
 * memory.
 */
#include "logging/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace logging {
namespace {

struct SinkEntry {
    int id;
    Level max_level;
    Sink sink;
};

struct Registry {
    std::shared_mutex mutex;
    std::vector<SinkEntry> sinks;
    int next_id = 1;
    Level stderr_level = Level::Info;
    bool stderr_on = true;
    std::mutex stderr_mutex;
    std::atomic<int> max_level{static_cast<int>(Level::Info)};

    // Call with `mutex` held exclusively, after each change to the fields it reads. With stderr at
    // Info (3) and one sink at Trace (5) the result is 5; with stderr off and no sinks it is 0,
    // below Error (1), so no named level is enabled.
    void recompute() {
        int m = stderr_on ? static_cast<int>(stderr_level) : 0;
        for (auto& s : sinks) m = std::max(m, static_cast<int>(s.max_level));
        max_level.store(m, std::memory_order_release);
    }
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: logging works during static teardown
    return *r;
}

void write_stderr(Registry& r, const Record& rec) {
    using namespace std::chrono;
    auto t = rec.time;
    auto secs = time_point_cast<seconds>(t);
    // The part of the time beyond the whole second: 12.345678 s gives 12 and 345678, printed with
    // six digits.
    auto micros = duration_cast<microseconds>(t - secs).count();
    std::time_t tt = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    auto line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:<5} {}: {}\n", tm.tm_year + 1900,
                            tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, level_name(rec.level),
                            rec.target, rec.message);
    // Callers hold the registry lock only in shared mode, so several threads can be here at once;
    // the line is formatted beforehand to keep this lock short.
    std::lock_guard lock(r.stderr_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view level_name(Level l) noexcept {
    switch (l) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    // Reached for a value outside the enumerators, such as the Level{0} that switches stderr off.
    return "?";
}

// The whole text has to match, so surrounding spaces make it unknown, and `out` is left as it was
// on failure. "warning" is taken as Warn too.
bool parse_level(std::string_view text, Level& out) noexcept {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "error") out = Level::Error;
    else if (lower == "warn" || lower == "warning") out = Level::Warn;
    else if (lower == "info") out = Level::Info;
    else if (lower == "debug") out = Level::Debug;
    else if (lower == "trace") out = Level::Trace;
    else return false;
    return true;
}

int add_sink(Level max_level, Sink sink) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    int id = r.next_id++;
    r.sinks.push_back({id, max_level, std::move(sink)});
    r.recompute();
    return id;
}

void remove_sink(int id) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    std::erase_if(r.sinks, [id](const SinkEntry& s) { return s.id == id; });
    r.recompute();
}

void set_stderr_level(Level max_level) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.stderr_on = static_cast<int>(max_level) > 0;
    r.stderr_level = max_level;
    r.recompute();
}

void disable_stderr() { set_stderr_level(Level{0}); }

bool log_enabled(Level level) noexcept {
    return static_cast<int>(level) <= registry().max_level.load(std::memory_order_acquire);
}

void log(Level level, std::string_view target, std::string_view message) {
    if (!log_enabled(level)) return;
    log_record(Record{level, target, message, std::chrono::system_clock::now()});
}

void log_record(const Record& rec) {
    if (!log_enabled(rec.level)) return;
    auto& r = registry();
    // Held while the sinks run, so a sink must not add or remove sinks: that needs the exclusive
    // lock and would wait for this one.
    std::shared_lock lock(r.mutex);
    if (r.stderr_on && rec.level <= r.stderr_level) write_stderr(r, rec);
    for (auto& s : r.sinks) {
        if (rec.level <= s.max_level) s.sink(rec);
    }
}

struct LogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

LogCapture::LogCapture() : impl_(new Impl) {
    auto* impl = impl_;
    // Captures the heap-allocated Impl rather than `this`. The views in a record may end with the
    // log call, so both texts are copied.
    sink_id_ = add_sink(Level::Trace, [impl](const Record& r) {
        std::lock_guard lock(impl->mutex);
        impl->entries.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
}

LogCapture::~LogCapture() {
    // Has to come before the delete: taking the exclusive lock waits for deliveries under way, and
    // afterwards no thread can reach the Impl through the sink.
    remove_sink(sink_id_);
    delete impl_;
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy made under the lock, so later records or clear() do not affect what the
    // caller holds.
    return impl_->entries;
}

std::vector<LogCapture::Entry> LogCapture::entries(std::string_view target_prefix) const {
    std::vector<Entry> out;
    std::lock_guard lock(impl_->mutex);
    for (auto& e : impl_->entries) {
        if (std::string_view(e.target).starts_with(target_prefix)) out.push_back(e);
    }
    return out;
}

bool LogCapture::contains(Level level, std::string_view target, std::string_view message) const {
    std::lock_guard lock(impl_->mutex);
    return std::any_of(impl_->entries.begin(), impl_->entries.end(),
                       [&](const Entry& e) { return e.level == level && e.target == target && e.message == message; });
}

std::size_t LogCapture::count(std::string_view message_prefix) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->entries.begin(), impl_->entries.end(), [&](const Entry& e) {
        return std::string_view(e.message).starts_with(message_prefix);
    }));
}

void LogCapture::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->entries.clear();
}

}  // namespace logging
