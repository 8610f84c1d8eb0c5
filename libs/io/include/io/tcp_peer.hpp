#pragma once
// The local user behind a loopback TCP connection, asked of the kernel for that one socket.
//
// The client's own socket is the one whose local address is the peer's and whose remote address
// is ours. The kernel's socket-diagnostics netlink family (NETLINK_SOCK_DIAG) looks it up by
// those four values, as `ss` does, and names the user that made it: one short exchange, however
// many other sockets the machine has. A socket that no process holds any more (the client has
// closed it, or it waits in TIME_WAIT) names nobody.

#include <sys/types.h>

#include <optional>

#include "runtime/asio.hpp"

namespace io {

// The user id of the socket whose local address is `local` and remote address is `remote`
// (IPv4 or IPv6, IPv4-mapped addresses included); none when the kernel knows no such socket,
// or only one without an owner.
std::optional<uid_t> tcp_socket_uid(const runtime::asio::ip::tcp::endpoint& local,
                                    const runtime::asio::ip::tcp::endpoint& remote);

// The user id of the process at the other end of an accepted loopback connection; none when
// the kernel does not show it.
std::optional<uid_t> tcp_peer_uid(const runtime::asio::ip::tcp::socket& socket);

}  // namespace io
