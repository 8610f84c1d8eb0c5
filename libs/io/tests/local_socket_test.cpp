// Local sockets in a folder of this user, the peer of a loopback TCP connection as the kernel
// names it, and the accept loops' error classes. Every test works in a temporary folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "io/accept.hpp"
#include "io/local_socket.hpp"
#include "io/tcp_peer.hpp"

using namespace io;
namespace ls = io::local_socket;
using runtime::asio::ip::tcp;

namespace {

constexpr uid_t kNobody = 65534;

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

struct SocketTestDir {
    std::filesystem::path path;
    SocketTestDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vadu_io_test_XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~SocketTestDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Sets an environment variable (unsets it for none) for the life of the holder.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

mode_t full_mode_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(LocalSocket, TheFolderLiesInTheRuntimeFolderOrIsNamedAfterTheUserInTheTemporaryFolder) {
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        std::optional<std::string> runtime_dir, tmpdir;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"/run/user/7", "/var/tmp", "/run/user/7/vadu-studio"},
        {std::nullopt, "/var/tmp", "/var/tmp/vadu-studio-" + uid},
        {"", std::nullopt, "/tmp/vadu-studio-" + uid},
        {"relative/run", "relative/tmp", "/tmp/vadu-studio-" + uid},  // only absolute paths count
    };
    for (const auto& c : cases) {
        EnvVar runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
        EnvVar tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(ls::user_folder("vadu-studio"), c.folder);
    }
}

TEST(LocalSocket, AFolderIsMadeForThisUserAloneAndTakenOnlyWhenItIsThat) {
    SocketTestDir dir;
    const auto folder = dir.path / "sockets";
    {
        const auto old_mask = ::umask(0);  // a umask that would leave the folder open
        const auto made = ls::own_folder(folder);
        ::umask(old_mask);
        ASSERT_TRUE(made) << made.error();
    }
    EXPECT_TRUE(S_ISDIR(full_mode_of(folder)));
    EXPECT_EQ(full_mode_of(folder) & 07777, 0700u);
    EXPECT_TRUE(ls::own_folder(folder));  // the same folder again

    ::chmod(folder.c_str(), 0711);
    auto refused = ls::own_folder(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The folder " + folder.string() + " is open to other users (mode 0711, not 0700)");
    EXPECT_EQ(full_mode_of(folder) & 07777, 0711u);  // left as it was

    const auto link = dir.path / "link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    ::chmod(folder.c_str(), 0700);
    refused = ls::own_folder(link);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), link.string() + " is a symbolic link, not a folder");

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        refused = ls::own_folder(folder);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The folder " + folder.string() + " belongs to another user (uid 65534)");
    }
}

TEST(LocalSocket, PathsThatDoNotFitTheAddressAreRefused) {
    EXPECT_TRUE(ls::path_name("/" + std::string(106, 'n')));
    for (const std::string& bad : {std::string(), "/" + std::string(107, 'n'), std::string("/a\0b", 4)}) {
        EXPECT_FALSE(ls::path_name(bad)) << bad.size();
    }
}

TEST(LocalSocket, ALiveListenerKeepsItsNameAndTheFileOfADeadOneIsReplacedOnRequest) {
    SocketTestDir dir;
    runtime::asio::io_context io;
    const auto name = *ls::path_name(dir.path / "held.sock");
    {
        auto first = ls::listen(io.get_executor(), name);
        ASSERT_TRUE(first) << first.error().message();
        EXPECT_TRUE(close_on_exec(first->native_handle()));

        auto client = ls::connect(io, name);
        ASSERT_TRUE(client) << client.error().message();
        EXPECT_TRUE(close_on_exec(client->native_handle()));
        auto accepted = first->accept();
        // Both ends see this process's user.
        EXPECT_EQ(*ls::peer_uid(*client), ::geteuid());
        EXPECT_EQ(*ls::peer_uid(accepted), ::geteuid());
        runtime::asio::write(*client, runtime::asio::buffer(std::string("ping\n")));
        std::string got(5, '\0');
        runtime::asio::read(accepted, runtime::asio::buffer(got));
        EXPECT_EQ(got, "ping\n");
        // A name with a listener is never taken over (the attempt to replace it finds it answering).
        for (const auto stale : {ls::Stale::Keep, ls::Stale::Replace}) {
            auto second = ls::listen(io.get_executor(), name, stale);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), runtime::asio::error::address_in_use);
        }
    }
    // The listener is gone, its file is not: nobody answers, and only a listen that asks for it
    // replaces the file.
    EXPECT_TRUE(S_ISSOCK(full_mode_of(name.path())));
    auto refused = ls::connect(io, name);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), runtime::asio::error::connection_refused);
    auto kept = ls::listen(io.get_executor(), name, ls::Stale::Keep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), runtime::asio::error::address_in_use);
    auto replaced = ls::listen(io.get_executor(), name, ls::Stale::Replace);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_TRUE(ls::connect(io, name));

    // Without a file, a connect says so.
    const auto missing = *ls::path_name(dir.path / "missing.sock");
    refused = ls::connect(io, missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().value(), ENOENT);
}

TEST(LocalSocket, TheFolderLockIsHeldByOneHolderAtATime) {
    SocketTestDir dir;
    const auto file = dir.path / "held.lock";
    // A child process (made before the lock, so that it shares no descriptor of it) asks for the
    // lock once told to, and gets it only once this holder has let it go.
    int go[2], taken[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(taken, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(taken[0]);
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(2);
        auto lock = ls::FolderLock::take(file);
        ::_exit(lock && ::write(taken[1], "t", 1) == 1 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(taken[1]);
    auto first = ls::FolderLock::take(file);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(full_mode_of(file) & 07777, 0600u);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    pollfd ready{taken[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 200), 0) << "the child took a held lock";
    first->release();
    char byte = 0;
    EXPECT_EQ(::read(taken[0], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    ::close(taken[0]);
    ::close(go[1]);

    // Never through a symbolic link.
    const auto link = dir.path / "link.lock";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(ls::FolderLock::take(link));
}

// The user of the client's socket as the kernel names it, for a client of this process, one on
// the IPv4-mapped address of an IPv6 socket, and, as root, a client made by another user.
TEST(TcpPeer, TheClientsUserComesFromTheKernelForThatOneSocket) {
    runtime::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(runtime::asio::ip::make_address_v4("127.0.0.1"), 0));
    const unsigned short port = acceptor.local_endpoint().port();
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    EXPECT_EQ(tcp_peer_uid(accepted), ::geteuid());
    // The server's own end, looked up the other way round, is ours too.
    EXPECT_EQ(tcp_socket_uid(accepted.local_endpoint(), accepted.remote_endpoint()), ::geteuid());

    tcp::socket mapped(io);
    mapped.connect(tcp::endpoint(runtime::asio::ip::make_address("::ffff:127.0.0.1"), port));
    tcp::socket accepted_mapped = acceptor.accept();
    EXPECT_EQ(tcp_peer_uid(accepted_mapped), ::geteuid());

    // A client that has closed its socket names nobody.
    const auto gone_local = client.local_endpoint();
    client.close();
    EXPECT_EQ(tcp_socket_uid(gone_local, accepted.local_endpoint()), std::nullopt);
    // Nor does a pair of addresses that no socket has.
    EXPECT_EQ(tcp_socket_uid(tcp::endpoint(runtime::asio::ip::make_address("127.0.0.1"), 1), acceptor.local_endpoint()),
              std::nullopt);

    if (::geteuid() != 0) {
        std::fprintf(stderr, "note: another user's client is tried only as root\n");
        return;
    }
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(100);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(2);
        char byte;
        (void)::read(go[0], &byte, 1);  // holds the socket until the test is done with it
        ::_exit(0);
    }
    ::close(go[0]);
    tcp::socket foreign = acceptor.accept();
    EXPECT_EQ(tcp_peer_uid(foreign), kNobody);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST(Accept, OnlyAFailedListenerEndsTheLoop) {
    using boost::system::error_code;
    const auto sys = [](int e) { return runtime::error_code(e, boost::system::system_category()); };
    for (int e : {ECONNABORTED, EINTR, EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, EPERM, ENETDOWN, EHOSTUNREACH}) {
        EXPECT_TRUE(is_transient_accept_error(sys(e))) << e;
    }
    for (int e : {EBADF, EINVAL, ENOTSOCK, EFAULT}) EXPECT_FALSE(is_transient_accept_error(sys(e))) << e;
    EXPECT_FALSE(is_transient_accept_error(runtime::asio::error::operation_aborted));

    AcceptBackoff backoff;
    std::vector<long> pauses;
    for (int i = 0; i < 10; ++i) pauses.push_back(backoff.next().count());
    EXPECT_EQ(pauses, (std::vector<long>{5, 10, 20, 40, 80, 160, 320, 640, 1000, 1000}));
    backoff.reset();
    EXPECT_EQ(backoff.next().count(), 5);
}
