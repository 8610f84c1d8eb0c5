#pragma once
// The local user behind a loopback TCP connection, from the kernel's socket tables
// (/proc/net/tcp, then /proc/net/tcp6 for clients on IPv4-mapped addresses).
//
// The client's own socket is the row whose local address is the peer's and whose remote
// address is ours; its "uid" column names the user that made it. A row without an inode (the
// client has already closed it, or it waits in TIME_WAIT) names nobody: the kernel shows such
// rows with uid 0.

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "runtime/asio.hpp"

namespace io {

// The user id of the process at the other end of an accepted loopback connection; none when
// the tables do not show it.
std::optional<uid_t> tcp_peer_uid(const runtime::asio::ip::tcp::socket& socket);

// The uid of the row of `table` (the text of /proc/net/tcp or /proc/net/tcp6) whose local
// address is `local` and remote address is `remote`; none without such a row or when the row
// has no inode.
std::optional<uid_t> find_tcp_socket_uid(std::string_view table, const runtime::asio::ip::tcp::endpoint& local,
                                         const runtime::asio::ip::tcp::endpoint& remote);

}  // namespace io
