/*
 * Gives each BusError its texts and maps I/O failures onto BusError. The texts sit in one table
 * indexed by the enum's numeric value, from which the accessors and both problem-detail writers
 * read. Failures are mapped in two steps: an error code becomes an IoErrorKind by way of its errno
 * number, and from_io_error turns that kind into a BusError. Serial errors join at the second step
 * when they carry an I/O code.
 */
#include "vadu/errors.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logging/log.hpp"

namespace vadu {
namespace {

// type_uri, title and detail go into the problem detail JSON; name and display are handed out by
// debug_bus_error and fmt_bus_error.
struct ErrorTexts {
    std::string_view name;
    std::string_view type_uri;
    std::string_view title;
    std::string_view detail;
    std::string_view display;
};

// The rows must stand in the order of the BusError values, as texts() indexes by them. A missing
// row would still compile and leave empty texts at the end.
constexpr std::array<ErrorTexts, 9> kTexts = {{
    {"Silent", "/errors/silent", "Silent error", "Module did not respond to the request",
     "Silent error, module did not respond"},
    {"NetworkError", "/errors/network-error", "Network Communication Error",
     "Communication with the VADU central unit via the network failed",
     "Error communicating with central unit over the network"},
    {"DoubleAddressing", "/errors/double-addressing", "Double addressing error",
     "Two or more VADU modules share the same address, causing them to interfere when responding",
     "Double addressing error, 2 or more modules seem to share the same address"},
    {"BusShorted", "/errors/bus-shorted", "Bus shorted", "Bus shorted", "VADU bus short circuit"},
    {"VaduNetError", "/errors/vadu-net-error", "Network error",
     "VADU central unit responded with invalid VADU Net message", "Error in protocol communicating on vadu net"},
    {"InvalidReply", "/errors/invalid-reply", "Invalid VADU reply", "Invalid VADU reply",
     "VADU module replied with invalid message"},
    {"FailedSending", "/errors/failed-sending", "VADU sending failure", "VADU sending failure",
     "Message was not sent successfully"},
    {"CentralUnreachable", "/errors/central-unreachable", "VADU central unit unreachable",
     "The VADU central unit could not be reached via the network", "Central unit unreachable"},
    {"UnknownCentralVaduAddr", "/errors/unknown-central-vadu-addr", "Unknown VADU central unit vadu address",
     "The VADU address for the VADU central unit could not be determined. This can be resolved by changing "
     "VADU address of the central unit back to the original VADU address",
     "Unknown central unit vadu address"},
}};

const ErrorTexts& texts(BusError e) noexcept {
    const auto i = static_cast<std::size_t>(e);
    // A value outside the table gets row 1, NetworkError, so the lookup cannot run past the end.
    return kTexts[i < kTexts.size() ? i : 1];
}

}  // namespace

// The views point at string literals and stay valid for the whole run of the program.
std::string_view error_type_uri(BusError e) noexcept { return texts(e).type_uri; }
std::string_view error_title(BusError e) noexcept { return texts(e).title; }
std::string_view error_detail(BusError e) noexcept { return texts(e).detail; }
std::string_view fmt_bus_error(BusError e) noexcept { return texts(e).display; }
std::string_view debug_bus_error(BusError e) noexcept { return texts(e).name; }

std::string serialize_problem_detail(BusError e) {
    // The texts hold nothing that JSON would escape.
    return fmt::format(R"({{"type":"{}","title":"{}","detail":"{}"}})", error_type_uri(e), error_title(e),
                       error_detail(e));
}

// ordered_json keeps the order of insertion, so the fields come out in the same order as in
// serialize_problem_detail.
nlohmann::ordered_json problem_detail_json(BusError e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["type"] = error_type_uri(e);
    j["title"] = error_title(e);
    j["detail"] = error_detail(e);
    return j;
}

IoErrorKind io_error_kind_from_errno(int v) noexcept {
    switch (v) {
        case ENOENT:
        case ENODEV:  // a device that has gone away, a serial port unplugged among them
        case ENXIO:
            return IoErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return IoErrorKind::PermissionDenied;
        case ECONNREFUSED:
            return IoErrorKind::ConnectionRefused;
        case ECONNRESET:
            return IoErrorKind::ConnectionReset;
        case EHOSTUNREACH:
            return IoErrorKind::HostUnreachable;
        case ENETUNREACH:
            return IoErrorKind::NetworkUnreachable;
        case ECONNABORTED:
            return IoErrorKind::ConnectionAborted;
        case ENOTCONN:
            return IoErrorKind::NotConnected;
        case EPIPE:
            return IoErrorKind::BrokenPipe;
        case ETIMEDOUT:
            return IoErrorKind::TimedOut;
        // Every number not listed, 0 included, ends here, and from_io_error then logs a warning
        // for it.
        default:
            return IoErrorKind::Other;
    }
}

IoErrorKind io_error_kind(const std::error_code& ec) noexcept {
    if (ec.category() == std::generic_category()) return io_error_kind_from_errno(ec.value());
    // The value is read as an errno number, which is what the system category holds on POSIX
    // systems.
    if (ec.category() == std::system_category()) {
        return io_error_kind_from_errno(ec.value());
    }
    return IoErrorKind::Other;
}

IoErrorKind io_error_kind(const boost::system::error_code& ec) noexcept {
    if (ec.category() == boost::system::generic_category()) return io_error_kind_from_errno(ec.value());
    if (ec.category() == boost::system::system_category()) {
        return io_error_kind_from_errno(ec.value());
    }
    // Asio's own categories land here. Its end-of-file code is one of them, so a connection closed
    // by the peer counts as Other and not as ConnectionReset.
    return IoErrorKind::Other;
}

// Kinds that mean the peer is absent or the connection is lost become CentralUnreachable; a
// refused permission or an unreachable network becomes NetworkError. The description is used only
// for the warning about an unknown kind.
BusError from_io_error(IoErrorKind kind, std::string_view description) {
    switch (kind) {
        case IoErrorKind::NotFound:
        case IoErrorKind::ConnectionRefused:
        case IoErrorKind::ConnectionReset:
        case IoErrorKind::HostUnreachable:
        case IoErrorKind::ConnectionAborted:
        case IoErrorKind::NotConnected:
        case IoErrorKind::BrokenPipe:
        // This is a time-out reported by the operating system. A deadline that runs out in net.cpp
        // gives NetworkError instead.
        case IoErrorKind::TimedOut:
            return BusError::CentralUnreachable;
        case IoErrorKind::PermissionDenied:
        case IoErrorKind::NetworkUnreachable:
            return BusError::NetworkError;
        case IoErrorKind::Other:
            break;
    }
    logging::logf(logging::Level::Warn, "vadu::errors", "Unknown error kind when using VADU: {}", description);
    return BusError::NetworkError;
}

// The message is a temporary string that lives until the call returns, so the view onto it holds
// throughout.
BusError from_io_error(const std::error_code& ec) { return from_io_error(io_error_kind(ec), ec.message()); }

BusError from_io_error(const boost::system::error_code& ec) { return from_io_error(io_error_kind(ec), ec.message()); }

BusError from_serial_error(const io::SerialError& e) {
    using Kind = io::SerialError::Kind;
    switch (e.kind) {
        case Kind::NoDevice:
            return BusError::CentralUnreachable;
        case Kind::Io:
            // Only this kind looks at the code; the result is then the same as for a socket
            // failure with that code.
            return from_io_error(e.code);
        case Kind::InvalidInput:
        case Kind::Unknown:
            return BusError::NetworkError;
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch,
    // compilers can warn when a new Kind is left out.
    return BusError::NetworkError;
}

}  // namespace vadu
