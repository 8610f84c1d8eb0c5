#pragma once
// Local sockets: stream sockets bound to a file in a folder that only this user reaches.
//
// A socket file can be reached by whoever may search its folder, so the folder is this user's,
// with no permission for anybody else (mode 0700), as terminal multiplexers keep theirs: under
// $XDG_RUNTIME_DIR, or, without it, a folder named after the user id in the temporary folder.
// A folder that is there already is taken only when it is a real folder (not a symbolic link) of
// this user that nobody else may enter; anything else is refused with a text that says why.
//
// A socket file outlives a process that was killed; such a stale file (nobody listens: a
// connect is refused) is replaced by the next listener that asks for it.
//
//   auto folder = local_socket::user_folder("vadu-studio");     // the path, nothing made yet
//   if (auto made = local_socket::own_folder(folder); !made) ... made.error();
//   auto name = local_socket::path_name(folder / "vadu_studio.sock");
//   auto lock = local_socket::FolderLock::take(folder / "vadu_studio.lock");
//   auto listener = local_socket::listen(executor, *name);        // or address_in_use
//   auto client = local_socket::connect(context, *name);          // blocking
//   auto uid = local_socket::peer_uid(*client);                   // the listener's user
//
// Every socket and file made here is close-on-exec, so no child process keeps a name alive.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "runtime/asio.hpp"

namespace io::local_socket {

using protocol = runtime::asio::local::stream_protocol;

// The folder for the sockets of `program` of this user: `program` under $XDG_RUNTIME_DIR when
// that names an absolute path, otherwise "<program>-<uid>" under $TMPDIR (an absolute path) or
// /tmp. Nothing is made or checked here.
std::filesystem::path user_folder(std::string_view program);

// Makes `folder` with mode 0700 (its parent must exist), or checks the one that is there: a
// folder, not a symbolic link, owned by this user, with no permission for group or others.
// The error names the folder and what is wrong with it.
errors::Result<void, std::string> own_folder(const std::filesystem::path& folder);

// The address of the socket file `path`; none for an empty path, one that holds a NUL byte, or
// one too long for the address (at most 107 bytes).
std::optional<protocol::endpoint> path_name(const std::filesystem::path& path);

// What listen() does with a socket file that is there already.
enum class Stale : std::uint8_t {
    Keep,     // fail with address_in_use
    Replace,  // remove it and bind again when nobody listens on it (a connect is refused)
};

// Binds `name` and listens on it (backlog SOMAXCONN), for asynchronous accepts on `executor`.
// Fails with address_in_use while another socket listens there (or, with Stale::Keep, while a
// file of that name exists).
errors::Result<protocol::acceptor, runtime::error_code> listen(const runtime::asio::any_io_executor& executor,
                                                               const protocol::endpoint& name,
                                                               Stale stale = Stale::Keep);

// Connects to `name`, blocking the calling thread (also while the listener's backlog is full).
// Fails with connection_refused when nobody listens there, ENOENT when no
// file is there.
errors::Result<protocol::socket, runtime::error_code> connect(runtime::asio::io_context& context,
                                                              const protocol::endpoint& name);

// The user id of the process at the other end (SO_PEERCRED): for an accepted socket the one
// that connected, for a client the one that listens.
errors::Result<uid_t, runtime::error_code> peer_uid(protocol::socket& socket);

// An exclusive lock on a file (made with mode 0600 when missing, never through a symbolic link),
// held until the holder goes: it serialises the processes that decide who listens on a name.
class FolderLock {
public:
    // Waits for the lock.
    static errors::Result<FolderLock, runtime::error_code> take(const std::filesystem::path& file);
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    ~FolderLock();
    void release();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace io::local_socket
