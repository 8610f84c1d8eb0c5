#include "io/tcp_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace io {
namespace {

using runtime::asio::ip::tcp;

// A netlink socket of the diagnostics family, closed with its holder.
class DiagSocket {
public:
    DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        if (fd_ < 0) return;
        // The kernel answers while the request is sent; the limit only guards against a hang.
        timeval limit{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~DiagSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The four values of a socket as the request carries them, in network byte order: an IPv4
// address in the first word, an IPv6 one in all four.
struct SocketId {
    std::uint8_t family = AF_INET;
    std::array<std::uint32_t, 4> src{};
    std::array<std::uint32_t, 4> dst{};
    std::uint16_t sport = 0;
    std::uint16_t dport = 0;
};

runtime::asio::ip::address unmapped(const runtime::asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return runtime::asio::ip::make_address_v4(runtime::asio::ip::v4_mapped, a.to_v6());
    }
    return a;
}

std::array<std::uint32_t, 4> words(const runtime::asio::ip::address& address, std::uint8_t family) {
    std::array<std::uint32_t, 4> out{};
    if (family == AF_INET) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(out.data(), bytes.data(), bytes.size());
    } else {
        const auto v6 = address.is_v4()
                            ? runtime::asio::ip::make_address_v6(runtime::asio::ip::v4_mapped, address.to_v4())
                            : address.to_v6();
        const auto bytes = v6.to_bytes();
        std::memcpy(out.data(), bytes.data(), bytes.size());
    }
    return out;
}

// The socket in the form of `family`; an IPv4 pair in either.
SocketId socket_id(const tcp::endpoint& local, const tcp::endpoint& remote, std::uint8_t family) {
    SocketId id;
    id.family = family;
    id.src = words(unmapped(local.address()), family);
    id.dst = words(unmapped(remote.address()), family);
    id.sport = htons(local.port());
    id.dport = htons(remote.port());
    return id;
}

bool same_socket(const inet_diag_msg& got, const tcp::endpoint& local, const tcp::endpoint& remote) {
    if (got.idiag_family != AF_INET && got.idiag_family != AF_INET6) return false;
    if (got.idiag_family == AF_INET && !(unmapped(local.address()).is_v4() && unmapped(remote.address()).is_v4())) {
        return false;
    }
    const SocketId want = socket_id(local, remote, got.idiag_family);
    return got.id.idiag_sport == want.sport && got.id.idiag_dport == want.dport &&
           std::memcmp(got.id.idiag_src, want.src.data(), sizeof want.src) == 0 &&
           std::memcmp(got.id.idiag_dst, want.dst.data(), sizeof want.dst) == 0;
}

// NLMSG_OK: whether a whole message of the reply starts at `h` with `left` bytes left; the
// message's length (unsigned) compared with what is left once that is known not to be negative.
bool message_fits(const nlmsghdr* h, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(left);
}

}  // namespace

std::optional<uid_t> tcp_socket_uid(const tcp::endpoint& local, const tcp::endpoint& remote) {
    // A pair of IPv4 addresses, mapped or not, is looked up among the IPv4 connections, where the
    // kernel also keeps those of IPv6 sockets on IPv4-mapped addresses.
    const bool v4 = unmapped(local.address()).is_v4() && unmapped(remote.address()).is_v4();
    const SocketId id = socket_id(local, remote, v4 ? AF_INET : AF_INET6);
    DiagSocket diag;
    if (diag.fd() < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump of the table
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = id.family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = id.sport;
    message.request.id.idiag_dport = id.dport;
    std::memcpy(message.request.id.idiag_src, id.src.data(), sizeof message.request.id.idiag_src);
    std::memcpy(message.request.id.idiag_dst, id.dst.data(), sizeof message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent =
            ::sendto(diag.fd(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) return std::nullopt;

    alignas(nlmsghdr) char answer[8192];
    ssize_t got;
    do {
        got = ::recv(diag.fd(), answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); message_fits(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != message.header.nlmsg_seq) continue;
        // An error (no such socket: ENOENT) or the end of a reply names nobody.
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // The connection itself, still held by a process: not a listener that took the lookup's
        // place, nor a closed socket's remains (TIME_WAIT, no inode).
        if (!same_socket(*found, local, remote) || found->idiag_state == TCP_LISTEN || found->idiag_inode == 0) {
            return std::nullopt;
        }
        return found->idiag_uid;
    }
    return std::nullopt;
}

std::optional<uid_t> tcp_peer_uid(const tcp::socket& socket) {
    runtime::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    const auto ours = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    return tcp_socket_uid(peer, ours);
}

}  // namespace io
