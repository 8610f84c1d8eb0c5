#include "vadu_server/http/access_log.hpp"

#include <fmt/format.h>

#include "platform/log.hpp"

namespace vadu_server::http {

std::string format_access_line(const AccessRecord& r) {
    const double seconds = std::chrono::duration<double>(r.elapsed).count();
    return fmt::format("{} \"{} {} HTTP/{}.{}\" {} {} \"{}\" \"{}\" {:.6f}", r.peer.empty() ? "-" : r.peer, r.method,
                       r.target, r.version / 10, r.version % 10, r.status, r.body_bytes,
                       r.referer ? *r.referer : std::string_view("-"),
                       r.user_agent ? *r.user_agent : std::string_view("-"), seconds);
}

void log_access(const AccessRecord& r) {
    if (!platform::log_enabled(platform::Level::Info)) return;
    platform::log(platform::Level::Info, ACCESS_LOG_TARGET, format_access_line(r));
}

}  // namespace vadu_server::http
