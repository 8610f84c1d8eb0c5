// Feeds arbitrary bytes to the connection-handle and path-argument parsers. The address
// conversion must agree with the system's inet_pton; a parsed handle written back as text must
// parse to an equal handle with an equal hash; every failure has a display text.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection_handle.hpp"
#include "path_arguments.hpp"

using namespace vadu_server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto ip = parse_ip_address(text);
    if (text.find('\0') == std::string_view::npos) {
        const std::string c(text);
        unsigned char buf[16];
        const bool v4 = inet_pton(AF_INET, c.c_str(), buf) == 1;
        const bool v6 = !v4 && inet_pton(AF_INET6, c.c_str(), buf) == 1;
        if (ip.has_value() != (v4 || v6)) __builtin_trap();
        if (ip && ip->is_v4() != v4) __builtin_trap();
    } else if (ip) {
        __builtin_trap();
    }

    for (auto type : {ConnectionType::Net, ConnectionType::Serial}) {
        const auto h = parse_connection_handle(type, text);
        if (!h) {
            if (to_string(h.error()).empty()) __builtin_trap();
            continue;
        }
        if (connection_type_of(*h) != type) __builtin_trap();
        const std::string back = std::visit([](const auto& v) { return to_string(v); }, *h);
        const auto again = parse_connection_handle(type, back);
        if (!again || !(*again == *h)) __builtin_trap();
        if (ConnectionHandleHash{}(*again) != ConnectionHandleHash{}(*h)) __builtin_trap();
    }

    const auto sock = parse_socket_addr(text);
    if (sock.ok() != parse_gateway_addr(text).ok()) __builtin_trap();
    (void)parse_connection_type(text);
    (void)parse_mem_type(text);
    if (const auto p = parse_param(text); p && *p > vadu::MAX_PARAMETER) __builtin_trap();
    if (const auto b = parse_bit(text); b && *b > 15) __builtin_trap();
    if (const auto r = parse_param_range(text); r && (r->start >= r->end || r->end > vadu::MAX_PARAMETER + 1))
        __builtin_trap();
    return 0;
}
