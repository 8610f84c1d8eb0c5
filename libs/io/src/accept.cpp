#include "io/accept.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace io {

bool is_transient_accept_error(const runtime::error_code& ec) noexcept {
    if (ec == runtime::asio::error::operation_aborted) return false;  // the listener was closed
    if (ec.category() != boost::system::system_category()) return true;
    switch (ec.value()) {
        case EBADF:
        case EINVAL:  // not listening
        case ENOTSOCK:
        case EFAULT:
            return false;
        default:
            return true;
    }
}

std::chrono::milliseconds AcceptBackoff::next() noexcept {
    const auto pause = next_;
    next_ = std::min(next_ * 2, kLast);
    return pause;
}

bool set_close_on_exec(int fd) noexcept {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace io
