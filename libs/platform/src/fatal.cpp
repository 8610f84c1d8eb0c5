/*
 * Logs the message, ignoring anything the logger throws, then repeats it on stderr and aborts;
 * control never returns to the caller.
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/log.hpp"

namespace platform {

void fatal(std::string_view message) noexcept {
    try {
        log(Level::Error, "platform::fatal", message);
    } catch (...) {
    }
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
