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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vadu_server::http {

// Outside "vadu_server": the log files take this target in full at info and above, and must not
// take its debug lines by the "vadu_server" prefix.
inline constexpr std::string_view ACCESS_LOG_TARGET = "http_access";

struct AccessRecord {
    std::string peer;             // empty when unknown
    std::string_view method;
    std::string_view target;      // normalised path and query
    unsigned version = 11;        // 10 or 11
    unsigned status = 0;
    std::uint64_t body_bytes = 0;
    std::optional<std::string_view> referer;
    std::optional<std::string_view> user_agent;
    std::chrono::steady_clock::duration elapsed{};
};

std::string format_access_line(const AccessRecord& r);
// Logs the line at info level under ACCESS_LOG_TARGET (when that level is enabled).
void log_access(const AccessRecord& r);

}  // namespace vadu_server::http
