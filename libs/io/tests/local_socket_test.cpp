// Local sockets in the abstract namespace, the peer of a loopback TCP connection, and the
// accept loops' error classes. Names carry this process's id, so runs at the same time on one
// machine do not meet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "io/accept.hpp"
#include "io/local_socket.hpp"
#include "io/tcp_peer.hpp"

using namespace io;
namespace ls = io::local_socket;
using runtime::asio::ip::tcp;

namespace {

std::string unique_name(std::string_view what) {
    return "vadu_io_test." + std::to_string(::getpid()) + "." + std::string(what);
}

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

}  // namespace

TEST(LocalSocket, NamesLieInTheAbstractNamespace) {
    const auto name = ls::ns_name("vadu_studio.sock");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->path(), std::string("\0vadu_studio.sock", 17));
    EXPECT_EQ(name->size(), offsetof(sockaddr_un, sun_path) + 17);
    EXPECT_TRUE(ls::ns_name(std::string(106, 'n')));
    for (const std::string& bad : {std::string(), std::string(107, 'n'), std::string("a\0b", 3)}) {
        EXPECT_FALSE(ls::ns_name(bad)) << bad.size();
    }
}

TEST(LocalSocket, ANameIsHeldWhileItsListenerLivesAndFreeAtOnceAfter) {
    runtime::asio::io_context io;
    const auto name = *ls::ns_name(unique_name("held"));
    {
        auto first = ls::listen(io.get_executor(), name);
        ASSERT_TRUE(first) << first.error().message();
        EXPECT_TRUE(close_on_exec(first->native_handle()));
        auto second = ls::listen(io.get_executor(), name);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), runtime::asio::error::address_in_use);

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
    }
    // Nothing stale: the name can be taken again, and nobody answers a connect.
    auto refused = ls::connect(io, name);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), runtime::asio::error::connection_refused);
    EXPECT_TRUE(ls::listen(io.get_executor(), name));
}

TEST(TcpPeer, TheClientsUserComesFromTheSocketTable) {
    runtime::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(runtime::asio::ip::make_address_v4("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    EXPECT_EQ(tcp_peer_uid(accepted), ::geteuid());
    // An IPv6 client on the IPv4-mapped loopback address is in the other table.
    tcp::socket mapped(io);
    mapped.connect(
        tcp::endpoint(runtime::asio::ip::make_address("::ffff:127.0.0.1"), acceptor.local_endpoint().port()));
    tcp::socket accepted_mapped = acceptor.accept();
    EXPECT_EQ(tcp_peer_uid(accepted_mapped), ::geteuid());
}

TEST(TcpPeer, FindsTheRowOfTheClientsSocket) {
    // 127.0.0.1:40000 -> 127.0.0.1:4546 (the client's row), the server's row the other way,
    // and a row of the same pair that no socket owns any more.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:11C2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5501 1 0 100 0 0 "
        "10 0\n"
        "   1: 0100007F:11C2 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 5502 1 0 20 4 30 "
        "10 -1\n"
        "   2: 0100007F:9C40 0100007F:11C2 01 00000000:00000000 00:00000000 00000000  1001        0 5503 1 0 20 4 30 "
        "10 -1\n"
        "   3: 0100007F:9C41 0100007F:11C2 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
    const auto at = [](unsigned short port) {
        return tcp::endpoint(runtime::asio::ip::make_address("127.0.0.1"), port);
    };
    EXPECT_EQ(find_tcp_socket_uid(table, at(40000), at(4546)), 1001u);
    EXPECT_EQ(find_tcp_socket_uid(table, at(4546), at(40000)), 1000u);
    EXPECT_EQ(find_tcp_socket_uid(table, at(40001), at(4546)), std::nullopt);  // no inode: its owner is gone
    EXPECT_EQ(find_tcp_socket_uid(table, at(40002), at(4546)), std::nullopt);
    EXPECT_EQ(find_tcp_socket_uid("", at(40000), at(4546)), std::nullopt);

    const std::string table6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:11C2 01 00000000:00000000 "
        "00:00000000 00000000   33        0 7701 1 0\n";
    EXPECT_EQ(find_tcp_socket_uid(table6, at(40000), at(4546)), 33u);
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
