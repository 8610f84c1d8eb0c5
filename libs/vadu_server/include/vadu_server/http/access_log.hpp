#pragma once
// The access log: one info line per request under its own target, written when the response
// has been sent (or abandoned):
//
//   %a "%r" %s %b "%{Referer}i" "%{User-Agent}i" %T
//   127.0.0.1 "GET /serial?x=1 HTTP/1.1" 200 2 "-" "curl/7.88.1" 0.000412
//
// %a the peer's address without port ("-" when unknown); %r method, the normalised path with
// its query, protocol version; %s status; %b body bytes sent; Referer and User-Agent or "-";
// %T seconds taken with six decimals. Authorization is never part of the line.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vadu_server::http {

// Outside "vadu_server": the log files take this target in full at info and above, and must not
// take its debug lines by the "vadu_server" prefix.
inline constexpr std::string_view ACCESS_LOG_TARGET = "http_access";

struct AccessRecord {
    std::string peer;  // empty when unknown
    std::string_view method;
    std::string_view target;  // normalised path and query
    unsigned version = 11;    // 10 or 11
    unsigned status = 0;
    std::uint64_t body_bytes = 0;
    std::optional<std::string_view> referer;
    std::optional<std::string_view> user_agent;
    std::chrono::steady_clock::duration elapsed{};
};

std::string format_access_line(const AccessRecord& r);

// The lines go through a buffer to a writer thread of their own, so that a request never
// waits for a log sink: write() formats the line, stamps it with the time of the call and
// queues it; the thread hands the queued lines to the sinks in order, at info level under
// ACCESS_LOG_TARGET, at latest `interval` after the first of them. stop() (and the destructor)
// hands over what is still queued before it returns; lines written after it go to the sinks
// at once. A process that ends through errors::end_process hands over the queued lines of
// every access log first. A queue of `capacity` lines makes write() wait for room (sinks that
// cannot keep up slow the requests down rather than lose lines or fill memory). Thread-safe.
class AccessLog {
public:
    struct Options {
        std::chrono::milliseconds interval{50};
        std::size_t capacity = 64 * 1024;
    };

    AccessLog() : AccessLog(Options{}) {}
    explicit AccessLog(Options options);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // Queues the line (when info level is enabled).
    void write(const AccessRecord& r);
    // Hands over what is queued now, after what the thread is handing over (the process-end hook).
    void drain();
    void stop();

private:
    struct Line {
        std::string text;
        std::chrono::system_clock::time_point time;
    };
    static void deliver(const Line& line);
    void run();

    const Options options_;
    std::mutex delivering_;  // held while lines go to the sinks, so that they go in order
    std::mutex mutex_;
    std::condition_variable wake_;  // the writer thread: lines queued, or stop
    std::condition_variable room_;  // writers waiting for room in a full queue
    std::vector<Line> queued_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace vadu_server::http
