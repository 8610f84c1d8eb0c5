#pragma once
// The nine bus error kinds, their texts and problem details, and the mapping of I/O and
// serial-port failures onto them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/system/error_code.hpp>
#include <nlohmann/json_fwd.hpp>

#include "errors/result.hpp"
#include "io/serial_port.hpp"

namespace vadu {

enum class BusError : std::uint8_t {
    Silent = 0,
    NetworkError = 1,
    DoubleAddressing = 2,
    BusShorted = 3,
    VaduNetError = 4,
    InvalidReply = 5,
    FailedSending = 6,
    CentralUnreachable = 7,
    UnknownCentralVaduAddr = 8,
};

inline constexpr std::array<BusError, 9> ALL_BUS_ERRORS = {
    BusError::Silent,        BusError::NetworkError,       BusError::DoubleAddressing,
    BusError::BusShorted,    BusError::VaduNetError,       BusError::InvalidReply,
    BusError::FailedSending, BusError::CentralUnreachable, BusError::UnknownCentralVaduAddr,
};

// The outcome of a bus operation: its value or a bus error kind.
template <class T>
using BusResult = errors::Result<T, BusError>;

// Problem type URI ("/errors/silent"), title ("Silent error") and detail
// ("Module did not respond to the request").
std::string_view error_type_uri(BusError e) noexcept;
std::string_view error_title(BusError e) noexcept;
std::string_view error_detail(BusError e) noexcept;
// The display text, what log lines show: "Silent error, module did not respond".
std::string_view fmt_bus_error(BusError e) noexcept;
// The kind's name: "Silent", "NetworkError", ...
std::string_view debug_bus_error(BusError e) noexcept;

// The problem detail as compact JSON: {"type":"...","title":"...","detail":"..."}.
std::string serialize_problem_detail(BusError e);
// The same object as a JSON value with its members in that order, for embedding.
nlohmann::ordered_json problem_detail_json(BusError e);

// The categories of I/O failures that decide the kind.
enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    BrokenPipe,
    TimedOut,
    Other,
};

IoErrorKind io_error_kind_from_errno(int errno_value) noexcept;
// The category of an error code: errno values for the generic and the system category; Other
// for the rest (end of stream and the other Asio misc and netdb errors among them).
IoErrorKind io_error_kind(const std::error_code& ec) noexcept;
IoErrorKind io_error_kind(const boost::system::error_code& ec) noexcept;

// The kind of an I/O failure. For IoErrorKind::Other it logs the warning
// "Unknown error kind when using VADU: " + description under "vadu::errors" first.
BusError from_io_error(IoErrorKind kind, std::string_view description);
BusError from_io_error(const std::error_code& ec);
BusError from_io_error(const boost::system::error_code& ec);

// A failure of the serial-port layer. NoDevice: CentralUnreachable; Io: from_io_error of its
// code; InvalidInput and Unknown: NetworkError.
BusError from_serial_error(const io::SerialError& e);

}  // namespace vadu
