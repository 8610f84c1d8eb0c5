/*
 * Formats finished requests as access lines and hands them to the logger from a background thread.
 * Writers queue a line under mutex_ and return at once unless the queue is full; run() swaps the
 * queue out a batch at a time and delivers it with mutex_ released. drain() does the same from the
 * caller's thread, and the process-end hook calls it on the logs registered as alive. Where both
 * locks are held, delivering_ is taken before mutex_.
 */
#include "vadu_server/http/access_log.hpp"

#include <set>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "errors/process_end.hpp"

namespace vadu_server::http {

std::string format_access_line(const AccessRecord& r) {
    const double seconds = std::chrono::duration<double>(r.elapsed).count();
    // version holds both digits, so 11 prints as HTTP/1.1; an empty peer or an absent referer or
    // user agent prints as a dash.
    return fmt::format("{} \"{} {} HTTP/{}.{}\" {} {} \"{}\" \"{}\" {:.6f}", r.peer.empty() ? "-" : r.peer, r.method,
                       r.target, r.version / 10, r.version % 10, r.status, r.body_bytes,
                       r.referer ? *r.referer : std::string_view("-"),
                       r.user_agent ? *r.user_agent : std::string_view("-"), seconds);
}

namespace {

// The access logs alive, drained when the process ends on purpose (it leaves through _exit).
struct LiveLogs {
    std::mutex mutex;
    std::set<AccessLog*> logs;
};

LiveLogs& live_logs() {
    static LiveLogs* live = [] {
        auto* l = new LiveLogs();  // never destroyed: the hook may run during static teardown
        errors::on_process_end([l] {
            std::lock_guard lock(l->mutex);
            for (AccessLog* log : l->logs) log->drain();
        });
        return l;
    }();
    return *live;
}

}  // namespace

AccessLog::AccessLog(Options options) : options_(options) {
    queued_.reserve(256);
    thread_ = std::thread([this] { run(); });
    auto& live = live_logs();
    std::lock_guard lock(live.mutex);
    live.logs.insert(this);
}

AccessLog::~AccessLog() {
    stop();
    auto& live = live_logs();
    // The hook holds this mutex while draining, so a log cannot finish its destruction in the
    // middle of a drain.
    std::lock_guard lock(live.mutex);
    live.logs.erase(this);
}

void AccessLog::drain() {
    // Taken first, so a batch that run() is already delivering is finished before drain() takes
    // later lines.
    std::lock_guard delivering(delivering_);
    std::vector<Line> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(queued_);
    }
    room_.notify_all();
    for (const auto& line : lines) deliver(line);
}

void AccessLog::deliver(const Line& line) {
    logging::log_record(logging::Record{logging::Level::Info, ACCESS_LOG_TARGET, line.text, line.time});
}

void AccessLog::write(const AccessRecord& r) {
    if (!logging::log_enabled(logging::Level::Info)) return;
    Line line{format_access_line(r), std::chrono::system_clock::now()};
    std::unique_lock lock(mutex_);
    // A full queue blocks the writer until a swap makes room; stopping lifts the cap so that no
    // writer is left waiting.
    room_.wait(lock, [this] { return stopping_ || queued_.size() < options_.capacity; });
    if (stopped_) {
        lock.unlock();
        deliver(line);
        return;
    }
    const bool first = queued_.empty();
    queued_.push_back(std::move(line));
    lock.unlock();
    if (first) wake_.notify_one();  // once per batch: the thread then waits out the interval
}

void AccessLog::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_one();
    room_.notify_all();
    thread_.join();
}

void AccessLog::run() {
    std::vector<Line> batch;
    batch.reserve(256);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        wake_.wait_for(lock, options_.interval, [this] { return stopping_; });  // gather a batch
        lock.unlock();
        {
            std::lock_guard delivering(delivering_);
            lock.lock();
            batch.swap(queued_);
            // Read together with the swap: lines queued during delivery make the loop go round
            // once more, and stopped_ is set under mutex_ so that a later write() delivers its own
            // line.
            const bool last = stopping_;
            lock.unlock();
            room_.notify_all();
            for (const auto& line : batch) deliver(line);
            batch.clear();
            lock.lock();
            if (last && queued_.empty()) {
                stopped_ = true;
                return;
            }
        }
    }
}

}  // namespace vadu_server::http
