#include "io/local_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace

std::optional<protocol::endpoint> ns_name(std::string_view name) {
    // sun_path holds the leading NUL byte and the name; the endpoint keeps one byte spare.
    constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path) - 2;
    if (name.empty() || name.size() > kRoom || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string path(1, '\0');
    path += name;
    return protocol::endpoint(path);
}

errors::Result<protocol::acceptor, runtime::error_code> listen(const runtime::asio::any_io_executor& executor,
                                                               const protocol::endpoint& name) {
    protocol::acceptor acceptor(executor);
    runtime::error_code ec = open_into(acceptor);
    if (!ec) acceptor.bind(name, ec);
    if (!ec) acceptor.listen(runtime::asio::socket_base::max_listen_connections, ec);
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

}  // namespace io::local_socket
