#include "io/local_socket.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace io::local_socket {
namespace {

runtime::error_code last_error() { return {errno, boost::system::system_category()}; }

// Gives `holder` (a socket or an acceptor) a new stream socket of the local family,
// close-on-exec from the start.
template <class Holder>
runtime::error_code open_into(Holder& holder) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return last_error();
    runtime::error_code ec;
    holder.assign(protocol(), fd, ec);
    if (ec) ::close(fd);
    return ec;
}

// The value of an environment variable that names an absolute path; none otherwise.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

runtime::error_code try_listen(protocol::acceptor& acceptor, const protocol::endpoint& name) {
    runtime::error_code ec;
    acceptor.bind(name, ec);
    if (!ec) acceptor.listen(runtime::asio::socket_base::max_listen_connections, ec);
    return ec;
}

}  // namespace

std::filesystem::path user_folder(std::string_view program) {
    if (auto runtime_dir = absolute_variable("XDG_RUNTIME_DIR")) return *runtime_dir / std::string(program);
    const auto temp = absolute_variable("TMPDIR").value_or("/tmp");
    return temp / fmt::format("{}-{}", program, ::geteuid());
}

errors::Result<void, std::string> own_folder(const std::filesystem::path& folder) {
    const std::string shown = folder.string();
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The mode is the owner's whatever the umask took away.
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        return errors::err(fmt::format("The folder {} cannot be made: {}", shown, last_error().message()));
    }
    // Whoever made it: what counts is what it is now.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return errors::err(fmt::format("The folder {} cannot be read: {}", shown, last_error().message()));
    }
    if (S_ISLNK(st.st_mode)) return errors::err(fmt::format("{} is a symbolic link, not a folder", shown));
    if (!S_ISDIR(st.st_mode)) return errors::err(fmt::format("{} is not a folder", shown));
    if (st.st_uid != ::geteuid()) {
        return errors::err(fmt::format("The folder {} belongs to another user (uid {})", shown, st.st_uid));
    }
    if ((st.st_mode & 077) != 0) {
        return errors::err(
            fmt::format("The folder {} is open to other users (mode {:04o}, not 0700)", shown, st.st_mode & 07777));
    }
    return {};
}

std::optional<protocol::endpoint> path_name(const std::filesystem::path& path) {
    // sun_path holds the path and its NUL byte.
    constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path) - 1;
    const std::string& text = path.native();
    if (text.empty() || text.size() > kRoom || text.find('\0') != std::string::npos) return std::nullopt;
    return protocol::endpoint(text);
}

errors::Result<protocol::acceptor, runtime::error_code> listen(const runtime::asio::any_io_executor& executor,
                                                               const protocol::endpoint& name, Stale stale) {
    protocol::acceptor acceptor(executor);
    runtime::error_code ec = open_into(acceptor);
    if (ec) return errors::err(ec);
    ec = try_listen(acceptor, name);
    if (ec == runtime::asio::error::address_in_use && stale == Stale::Replace) {
        // A file without a listener is the remains of one that ended without removing it.
        runtime::asio::io_context probe_context;
        const auto probe = connect(probe_context, name);
        if (!probe && probe.error() == runtime::asio::error::connection_refused) {
            if (::unlink(name.path().c_str()) == 0 || errno == ENOENT) ec = try_listen(acceptor, name);
        }
    }
    if (ec) return errors::err(ec);
    return acceptor;
}

errors::Result<protocol::socket, runtime::error_code> connect(runtime::asio::io_context& context,
                                                              const protocol::endpoint& name) {
    protocol::socket socket(context);
    runtime::error_code ec = open_into(socket);
    if (!ec) socket.connect(name, ec);
    if (ec) return errors::err(ec);
    return socket;
}

errors::Result<uid_t, runtime::error_code> peer_uid(protocol::socket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return errors::err(last_error());
    }
    return credentials.uid;
}

errors::Result<FolderLock, runtime::error_code> FolderLock::take(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errors::err(last_error());
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const auto ec = last_error();
        ::close(fd);
        return errors::err(ec);
    }
    return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
    fd_ = -1;
}

}  // namespace io::local_socket
