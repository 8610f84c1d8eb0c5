#pragma once
// Local sockets: stream sockets in the abstract Unix socket namespace, named by a short text.
//
// A name there belongs to the network namespace, not to the file system: binding fails with
// "address in use" while any process listens on it, and the name is free again as soon as the
// listening socket is closed, however its process ended. No file is made, so no stale name can
// remain and nothing needs removing before a second attempt.
//
//   auto name = local_socket::ns_name("vadu_studio.sock");       // NUL byte, then the name
//   auto listener = local_socket::listen(executor, *name);        // or address_in_use
//   auto client = local_socket::connect(context, *name);          // blocking
//   auto uid = local_socket::peer_uid(*client);                   // the listener's user
//
// Every socket made here is close-on-exec, so no child process keeps a name alive.

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "runtime/asio.hpp"
#include "errors/result.hpp"

namespace io::local_socket {

using protocol = runtime::asio::local::stream_protocol;

// The address of `name` in the abstract namespace; none for a name that is empty, holds a NUL
// byte or does not fit the address (at most 106 bytes).
std::optional<protocol::endpoint> ns_name(std::string_view name);

// Binds `name` and listens on it (backlog SOMAXCONN), for asynchronous accepts on `executor`.
// Fails with address_in_use while another socket holds the name.
errors::Result<protocol::acceptor, runtime::error_code> listen(const runtime::asio::any_io_executor& executor,
                                                               const protocol::endpoint& name);

// Connects to `name`, blocking the calling thread (also while the listener's backlog is full).
// Fails with connection_refused when nobody listens there.
errors::Result<protocol::socket, runtime::error_code> connect(runtime::asio::io_context& context,
                                                              const protocol::endpoint& name);

// The user id of the process at the other end (SO_PEERCRED): for an accepted socket the one
// that connected, for a client the one that listens.
errors::Result<uid_t, runtime::error_code> peer_uid(protocol::socket& socket);

}  // namespace io::local_socket
