#pragma once
// Connection handles: what names one bus connection.
//
// A connection handle names one bus connection: a central unit's gateway by IP address and
// optional TCP port, or a serial port by name and baud rate. The REST routes carry it as
// "/{connection_type}/{handle_str}"; the gateway-only routes carry a bare gateway address as
// "/net/{socket_addr}" (path_arguments.hpp). Every text here comes from a
// percent-decoded path segment, so every parser is total: it returns the value or an error
// value, holds no state and never throws on its input.
//
// Texts are taken as UTF-8 and matched as code points; an invalid byte sequence counts as one
// U+FFFD, which is neither a digit nor any of the delimiters. Parts that are kept (a serial
// port name) are kept byte for byte as given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "errors/result.hpp"
#include "text/text.hpp"

namespace vadu_server {

// ---------------------------------------------------------------------------------------------
// Connection type: the "{connection_type}" path segment.

enum class ConnectionType : std::uint8_t { Net = 0, Serial = 1 };

// "net" / "serial".
std::string_view connection_type_text(ConnectionType t) noexcept;

// ---------------------------------------------------------------------------------------------
// IP addresses.

// "invalid IP address syntax": the one failure text of the address conversion.
inline constexpr std::string_view INVALID_IP_TEXT = "invalid IP address syntax";

// Dotted decimal version 4 (four parts of 0 to 255, no leading zeros) or the standard
// version 6 text (at most one "::", optional dotted version 4 tail): the system's inet_pton.
// No brackets, no zone index, no white space, no host names; a text holding
// a NUL is refused. Version 6 results have scope 0.
std::optional<boost::asio::ip::address> parse_ip_address(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------
// Gateway address.

inline constexpr std::uint16_t DEFAULT_GATEWAY_PORT = 1024;

struct GatewayAddr {
    boost::asio::ip::address ip;
    std::optional<std::uint16_t> port;  // absent when the text named none

    // `port` when present, otherwise DEFAULT_GATEWAY_PORT.
    std::uint16_t effective_port() const noexcept { return port.value_or(DEFAULT_GATEWAY_PORT); }

    // Where the gateway is reached: the address and the effective port (scope 0 for version 6).
    boost::asio::ip::tcp::endpoint endpoint() const;

    // Same address family, same address bytes and same effective port: "127.0.0.1" and
    // "127.0.0.1:1024" are one gateway. A version 4 address and its v4-mapped version 6 form
    // are different gateways.
    friend bool operator==(const GatewayAddr& a, const GatewayAddr& b) noexcept;
};

// Consistent with GatewayAddr's equality; for std::unordered_map.
struct GatewayAddrHash {
    std::size_t operator()(const GatewayAddr& a) const noexcept;
};

// "127.0.0.1", "127.0.0.1:80", "[::1]:80", "::1" (the port only when present); for logs.
std::string to_string(const GatewayAddr& a);

// ---------------------------------------------------------------------------------------------
// Serial handle.

inline constexpr std::uint32_t DEFAULT_BAUDRATE = 4800;
inline constexpr std::array<std::uint32_t, 8> SUPPORTED_BAUDRATES = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// A serial port by name and baud rate. The name is never empty, holds no ':' and is kept byte
// for byte as written; which names may be opened is the serial transport's business.
struct SerialHandle {
    std::string port_name;
    std::uint32_t baudrate = DEFAULT_BAUDRATE;

    // Names compare byte for byte (letter case counts), then the rates.
    friend bool operator==(const SerialHandle&, const SerialHandle&) = default;
};

// Consistent with SerialHandle's equality; for std::unordered_map.
struct SerialHandleHash {
    std::size_t operator()(const SerialHandle& s) const noexcept;
};

// "COM3:9600"; for logs.
std::string to_string(const SerialHandle& s);

// ---------------------------------------------------------------------------------------------
// Connection handle.

// Net (index 0) or Serial (index 1), in the order of ConnectionType.
using ConnectionHandle = std::variant<GatewayAddr, SerialHandle>;

inline ConnectionType connection_type_of(const ConnectionHandle& h) noexcept {
    return h.index() == 0 ? ConnectionType::Net : ConnectionType::Serial;
}

struct ConnectionHandleHash {
    std::size_t operator()(const ConnectionHandle& h) const noexcept;
};

// Why a handle text did not convert.
struct HandleParseError {
    enum class Kind : std::uint8_t {
        InvalidIp,                 // the address did not convert
        InvalidPort,               // `int_error` tells why
        InvalidBaudrateNumber,     // `int_error` tells why
        InvalidBaudrateIncrement,  // a number, but not one of SUPPORTED_BAUDRATES
        InvalidSerialPortFormat,   // not "<port_name>[:baudrate]"
    };

    Kind kind = Kind::InvalidIp;
    text::IntError int_error = text::IntError::Empty;  // InvalidPort, InvalidBaudrateNumber only

    static constexpr HandleParseError invalid_ip() noexcept { return {Kind::InvalidIp, {}}; }
    static constexpr HandleParseError invalid_port(text::IntError e) noexcept { return {Kind::InvalidPort, e}; }
    static constexpr HandleParseError invalid_baudrate_number(text::IntError e) noexcept {
        return {Kind::InvalidBaudrateNumber, e};
    }
    static constexpr HandleParseError invalid_baudrate_increment() noexcept {
        return {Kind::InvalidBaudrateIncrement, {}};
    }
    static constexpr HandleParseError invalid_serial_port_format() noexcept {
        return {Kind::InvalidSerialPortFormat, {}};
    }

    friend constexpr bool operator==(const HandleParseError& a, const HandleParseError& b) noexcept {
        bool carries = a.kind == Kind::InvalidPort || a.kind == Kind::InvalidBaudrateNumber;
        return a.kind == b.kind && (!carries || a.int_error == b.int_error);
    }
};

// The display text, the body of the 404 answer:
//   InvalidIp                 "Invalid IP format: invalid IP address syntax"
//   InvalidPort               "Invalid port number: " + the integer-conversion text
//   InvalidBaudrateNumber     "Invalid baudrate number: " + the integer-conversion text
//   InvalidBaudrateIncrement  "Invalid baudrate. Must be 300..38400."
//   InvalidSerialPortFormat   "Invalid serial port format. Must be <port_name>[:baudrate]."
std::string to_string(const HandleParseError& e);
// The display text, for test output and traces.
std::ostream& operator<<(std::ostream& os, const HandleParseError& e);

// A gateway text: "<ipv4>", "<ipv6>", "<ipv4>:<port>", "[<ip>]:<port>". The port is
// converted before the address, so a text with both unusable reports the port. A version 6
// address without brackets is always read whole, as an address without a port.
errors::Result<GatewayAddr, HandleParseError> parse_gateway_addr(std::string_view text);

// A serial text: "<port_name>" (rate 4800) or "<port_name>:<rate>".
errors::Result<SerialHandle, HandleParseError> parse_serial_handle(std::string_view text);

// The "{handle_str}" segment, read as the given connection type.
errors::Result<ConnectionHandle, HandleParseError> parse_connection_handle(ConnectionType type, std::string_view text);

}  // namespace vadu_server
