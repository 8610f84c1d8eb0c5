/*
 * Converts the texts of gateway addresses and serial ports into handles and back, and provides the
 * equality and hashes that let handles serve as map keys. parse_connection_handle picks the parser
 * by connection type and wraps its result in the matching variant alternative. A gateway text is
 * first split into host and port; if that does not work, the whole text is read as a bare address.
 * Parse failures come back as HandleParseError values. Equality and hash of a gateway use the same
 * parts, and must be changed together.
 */
#include "connection_handle.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace vadu_server {

using errors::err;
using errors::Result;

namespace {

// The delimiters the matchers look for (':', '[', ']', '-', '\n') are ASCII, and a UTF-8
// decoder never takes an ASCII byte into a multi-byte sequence, so splitting the bytes at
// them splits the code points at the same places. Only the digit runs need decoding.

// One or more code points, each a Unicode decimal digit (any script).
bool is_unicode_digit_run(std::string_view bytes) {
    // all_of is true for an empty range, so the empty run needs its own refusal.
    if (bytes.empty()) return false;
    const std::u32string cps = text::utf8_to_code_points(bytes);
    return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return text::is_unicode_decimal_digit(c); });
}

// Takes the running hash as h, so calls can be chained: hashing two parts in turn gives the same
// result as hashing their bytes joined together.
std::size_t fnv1a(std::size_t h, const unsigned char* p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= static_cast<std::size_t>(1099511628211ULL);
    }
    return h;
}

// The cast keeps the low bits where std::size_t is narrower than 64 bits, as it does for the
// multiplier above.
constexpr std::size_t kFnvBasis = static_cast<std::size_t>(14695981039346656037ULL);

// The gateway text split by "^(?:([^:]+)|\[(.*)\]):(\d+)$", with a bracketed first group
// taken without its brackets. `.` takes anything but a line feed.
struct HostPort {
    // Both views point into the text given to split_host_port and must not outlive it.
    std::string_view host;
    std::string_view port;
};

std::optional<HostPort> split_host_port(std::string_view text) {
    // The port holds digits only, so just the last colon can stand before it. For "::1" this gives
    // port "1" and ":" before it, which fits neither alternative; the result is nullopt and the
    // caller reads the text whole.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view port = text.substr(colon + 1);
    if (!is_unicode_digit_run(port)) return std::nullopt;
    const std::string_view before = text.substr(0, colon);
    // The size test keeps a lone "[" from counting as a pair, and keeps size() - 2 below from
    // wrapping around. "[]" passes and yields an empty host, which the address conversion refuses.
    const bool bracketed = before.size() >= 2 && before.front() == '[' && before.back() == ']';
    if (!before.empty() && before.find(':') == std::string_view::npos) {
        // First alternative; a bracketed host ("[127.0.0.1]") loses its brackets.
        return HostPort{bracketed ? before.substr(1, before.size() - 2) : before, port};
    }
    // Second alternative, for hosts with colons: "[::1]:80" gives host "::1" and port "80".
    if (bracketed) {
        const std::string_view inner = before.substr(1, before.size() - 2);
        if (inner.find('\n') == std::string_view::npos) return HostPort{inner, port};
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string_view connection_type_text(ConnectionType t) noexcept { return t == ConnectionType::Net ? "net" : "serial"; }

std::optional<boost::asio::ip::address> parse_ip_address(std::string_view text) noexcept {
    // The C-string conversion would stop at the NUL and accept "127.0.0.1\0junk".
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // No address text is longer than 45 characters.
    std::array<char, 64> c_text{};
    // At most 63 characters are copied into the zeroed array, so a terminating NUL remains for
    // inet_pton.
    if (text.size() >= c_text.size()) return std::nullopt;
    std::copy(text.begin(), text.end(), c_text.begin());
    boost::asio::ip::address_v4::bytes_type v4{};
    // inet_pton returns 1 only for a converted address. Version 4 is tried first, and a text that
    // is not one goes on to version 6.
    if (::inet_pton(AF_INET, c_text.data(), v4.data()) == 1)
        return boost::asio::ip::address(boost::asio::ip::address_v4(v4));
    boost::asio::ip::address_v6::bytes_type v6{};
    if (::inet_pton(AF_INET6, c_text.data(), v6.data()) == 1) {
        return boost::asio::ip::address(boost::asio::ip::address_v6(v6, 0));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

boost::asio::ip::tcp::endpoint GatewayAddr::endpoint() const {
    if (ip.is_v6()) {
        // Flow information and scope 0, whatever the stored address says.
        return {boost::asio::ip::address_v6(ip.to_v6().to_bytes(), 0), effective_port()};
    }
    return {ip, effective_port()};
}

// Compares the address bytes and not the address objects, whose own comparison for version 6 would
// include the scope.
bool operator==(const GatewayAddr& a, const GatewayAddr& b) noexcept {
    if (a.ip.is_v4() != b.ip.is_v4() || a.effective_port() != b.effective_port()) return false;
    if (a.ip.is_v4()) return a.ip.to_v4().to_bytes() == b.ip.to_v4().to_bytes();
    return a.ip.to_v6().to_bytes() == b.ip.to_v6().to_bytes();
}

std::size_t GatewayAddrHash::operator()(const GatewayAddr& a) const noexcept {
    std::size_t h = kFnvBasis;
    if (a.ip.is_v4()) {
        const unsigned char family = 4;
        h = fnv1a(h, &family, 1);
        const auto bytes = a.ip.to_v4().to_bytes();
        h = fnv1a(h, bytes.data(), bytes.size());
    } else {
        const unsigned char family = 6;
        h = fnv1a(h, &family, 1);
        const auto bytes = a.ip.to_v6().to_bytes();
        h = fnv1a(h, bytes.data(), bytes.size());
    }
    const std::uint16_t port = a.effective_port();
    // High byte first by shifting, so the bytes do not depend on the machine's byte order.
    const unsigned char pb[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xFF)};
    return fnv1a(h, pb, 2);
}

std::string to_string(const GatewayAddr& a) {
    std::string host = a.ip.to_string();
    // Shows the stored port and not the effective one, so two equal addresses can have different
    // texts. The text is therefore no substitute for the key.
    if (!a.port) return host;
    // Without brackets the port would read as one more group of the version 6 address.
    if (a.ip.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(*a.port);
}

std::size_t SerialHandleHash::operator()(const SerialHandle& s) const noexcept {
    // The name needs no separator after it, because the last four bytes hashed are always the
    // rate.
    std::size_t h = fnv1a(kFnvBasis, reinterpret_cast<const unsigned char*>(s.port_name.data()), s.port_name.size());
    // The rate from its highest byte down: 9600 is 0x2580 and gives 00 00 25 80.
    const unsigned char rb[4] = {static_cast<unsigned char>(s.baudrate >> 24),
                                 static_cast<unsigned char>(s.baudrate >> 16),
                                 static_cast<unsigned char>(s.baudrate >> 8), static_cast<unsigned char>(s.baudrate)};
    return fnv1a(h, rb, 4);
}

std::string to_string(const SerialHandle& s) { return s.port_name + ":" + std::to_string(s.baudrate); }

std::size_t ConnectionHandleHash::operator()(const ConnectionHandle& h) const noexcept {
    if (const auto* g = std::get_if<GatewayAddr>(&h)) return GatewayAddrHash{}(*g);
    // The fixed pattern sets serial hashes apart from gateway hashes over the same bytes. Equal
    // serial handles still hash alike, since each gets the same pattern.
    return SerialHandleHash{}(std::get<SerialHandle>(h)) ^ static_cast<std::size_t>(0x9E3779B97F4A7C15ULL);
}

// ---------------------------------------------------------------------------------------------

std::string to_string(const HandleParseError& e) {
    using K = HandleParseError::Kind;
    // int_error is used only for the two kinds that carry one; for the others it holds just a
    // filler value.
    switch (e.kind) {
        case K::InvalidIp:
            return "Invalid IP format: " + std::string(INVALID_IP_TEXT);
        case K::InvalidPort:
            return "Invalid port number: " + std::string(text::int_error_text(e.int_error));
        case K::InvalidBaudrateNumber:
            return "Invalid baudrate number: " + std::string(text::int_error_text(e.int_error));
        case K::InvalidBaudrateIncrement:
            return "Invalid baudrate. Must be 300..38400.";
        case K::InvalidSerialPortFormat:
            return "Invalid serial port format. Must be <port_name>[:baudrate].";
    }
    return "Invalid serial port format. Must be <port_name>[:baudrate].";
}

std::ostream& operator<<(std::ostream& os, const HandleParseError& e) { return os << to_string(e); }

Result<GatewayAddr, HandleParseError> parse_gateway_addr(std::string_view text) {
    if (const auto hp = split_host_port(text)) {
        const auto port = text::parse_unsigned<std::uint16_t>(hp->port);
        if (!port) return err(HandleParseError::invalid_port(port.error()));
        auto ip = parse_ip_address(hp->host);
        if (!ip) return err(HandleParseError::invalid_ip());
        return GatewayAddr{*ip, *port};
    }
    auto ip = parse_ip_address(text);
    if (!ip) return err(HandleParseError::invalid_ip());
    return GatewayAddr{*ip, std::nullopt};
}

Result<SerialHandle, HandleParseError> parse_serial_handle(std::string_view text) {
    // "^([^:]+)(?::(\d+))?$"
    const std::size_t colon = text.find(':');
    // Without a colon, find gives npos and the name is the whole text. The split is at the first
    // colon, so in "COM3:9600:1" the rate would be "9600:1", which the digit test refuses.
    const std::string_view name = text.substr(0, colon);
    if (name.empty()) return err(HandleParseError::invalid_serial_port_format());
    // The default passes through the same conversion and check as a written rate. It must stay
    // equal to DEFAULT_BAUDRATE.
    std::string_view rate_text = "4800";
    if (colon != std::string_view::npos) {
        rate_text = text.substr(colon + 1);
        if (!is_unicode_digit_run(rate_text)) return err(HandleParseError::invalid_serial_port_format());
    }
    const auto rate = text::parse_unsigned<std::uint32_t>(rate_text);
    if (!rate) return err(HandleParseError::invalid_baudrate_number(rate.error()));
    // "COM3:9601" converts but is not in the list, so it gets here; "COM3:" has already failed as
    // a format error.
    if (std::find(SUPPORTED_BAUDRATES.begin(), SUPPORTED_BAUDRATES.end(), *rate) == SUPPORTED_BAUDRATES.end())
        return err(HandleParseError::invalid_baudrate_increment());
    return SerialHandle{std::string(name), *rate};
}

// The alternative is chosen by index, 0 for Net and 1 for Serial, which is what connection_type_of
// relies on to get the type back.
Result<ConnectionHandle, HandleParseError> parse_connection_handle(ConnectionType type, std::string_view text) {
    if (type == ConnectionType::Net) {
        auto r = parse_gateway_addr(text);
        if (!r) return err(r.error());
        return ConnectionHandle(std::in_place_index<0>, std::move(*r));
    }
    auto r = parse_serial_handle(text);
    if (!r) return err(r.error());
    return ConnectionHandle(std::in_place_index<1>, std::move(*r));
}

}  // namespace vadu_server
