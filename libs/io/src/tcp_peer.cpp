#include "io/tcp_peer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace io {
namespace {

using runtime::asio::ip::tcp;

// An address as the tables print it: each 32-bit word of the address in network byte order,
// read as a number of this machine and written as eight upper-case hexadecimal digits; then a
// colon and the port as four.
template <std::size_t N>
std::string table_address(const std::array<unsigned char, N>& bytes, unsigned short port) {
    std::string out;
    for (std::size_t i = 0; i < N; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + i, 4);
        out += fmt::format("{:08X}", word);
    }
    return out + fmt::format(":{:04X}", port);
}

std::string table_address(const tcp::endpoint& endpoint, bool six) {
    const auto address = endpoint.address();
    if (!six) return table_address(address.to_v4().to_bytes(), endpoint.port());
    const auto v6 = address.is_v4() ? runtime::asio::ip::make_address_v6(runtime::asio::ip::v4_mapped, address.to_v4())
                                    : address.to_v6();
    return table_address(v6.to_bytes(), endpoint.port());
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

std::string read_table(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::optional<uid_t> find_tcp_socket_uid(std::string_view table, const tcp::endpoint& local,
                                         const tcp::endpoint& remote) {
    // Each row in the form of its own family: 8 hexadecimal digits per IPv4 address, 32 per IPv6.
    const bool v4 = local.address().is_v4() && remote.address().is_v4();
    const std::string local4 = v4 ? table_address(local, false) : "", remote4 = v4 ? table_address(remote, false) : "";
    const std::string local6 = table_address(local, true), remote6 = table_address(remote, true);
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
        const auto f = fields(line);
        // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, inode
        if (f.size() < 10 || f[0].back() != ':') continue;
        const bool six = f[1].size() == local6.size();
        if (six ? (f[1] != local6 || f[2] != remote6) : (!v4 || f[1] != local4 || f[2] != remote4)) continue;
        if (f[9] == "0") return std::nullopt;
        uid_t uid = 0;
        const auto [ptr, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
        if (ec != std::errc() || ptr != f[7].data() + f[7].size()) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> tcp_peer_uid(const tcp::socket& socket) {
    runtime::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    const auto ours = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    if (peer.address().is_v4() && ours.address().is_v4()) {
        if (auto uid = find_tcp_socket_uid(read_table("/proc/net/tcp"), peer, ours)) return uid;
    }
    return find_tcp_socket_uid(read_table("/proc/net/tcp6"), peer, ours);
}

}  // namespace io
