/*
 * Pins down how bus errors are worded and how lower-level failures turn into bus errors. The
 * expected texts stand literally in one table and are compared with the text functions, so a
 * changed wording or a reordered enumerator fails here. The JSON test then ties the serialized
 * problem detail to the same kinds. The remaining tests feed error codes and serial errors into
 * the mapping functions and look at two results together: the returned kind and the warning found
 * in a log capture, which has to be opened before the call it observes.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <boost/asio/error.hpp>
#include <nlohmann/json.hpp>

#include "logging/log.hpp"
#include "vadu/errors.hpp"

namespace vadu {
namespace {

TEST(BusError, TextsOfEveryKind) {
    struct Case {
        BusError e;
        const char* name;
        const char* uri;
        const char* title;
        const char* detail;
        const char* display;
    };
    // Rows stand in enumerator order, because the loop below takes a row's position as the
    // enumerator's number: Silent is 0, NetworkError 1, and so on up to UnknownCentralVaduAddr at
    // 8. A new kind needs its row at the matching position.
    const Case cases[] = {
        {BusError::Silent, "Silent", "/errors/silent", "Silent error", "Module did not respond to the request",
         "Silent error, module did not respond"},
        {BusError::NetworkError, "NetworkError", "/errors/network-error", "Network Communication Error",
         "Communication with the VADU central unit via the network failed",
         "Error communicating with central unit over the network"},
        {BusError::DoubleAddressing, "DoubleAddressing", "/errors/double-addressing", "Double addressing error",
         "Two or more VADU modules share the same address, causing them to interfere when responding",
         "Double addressing error, 2 or more modules seem to share the same address"},
        {BusError::BusShorted, "BusShorted", "/errors/bus-shorted", "Bus shorted", "Bus shorted",
         "VADU bus short circuit"},
        {BusError::VaduNetError, "VaduNetError", "/errors/vadu-net-error", "Network error",
         "VADU central unit responded with invalid VADU Net message", "Error in protocol communicating on vadu net"},
        {BusError::InvalidReply, "InvalidReply", "/errors/invalid-reply", "Invalid VADU reply", "Invalid VADU reply",
         "VADU module replied with invalid message"},
        {BusError::FailedSending, "FailedSending", "/errors/failed-sending", "VADU sending failure",
         "VADU sending failure", "Message was not sent successfully"},
        {BusError::CentralUnreachable, "CentralUnreachable", "/errors/central-unreachable",
         "VADU central unit unreachable", "The VADU central unit could not be reached via the network",
         "Central unit unreachable"},
        {BusError::UnknownCentralVaduAddr, "UnknownCentralVaduAddr", "/errors/unknown-central-vadu-addr",
         "Unknown VADU central unit vadu address",
         "The VADU address for the VADU central unit could not be determined. This can be resolved by changing "
         "VADU address of the central unit back to the original VADU address",
         "Unknown central unit vadu address"},
    };
    // A difference in size has to stop the test here: the loop indexes ALL_BUS_ERRORS by row and
    // would read past its end if it were the shorter one.
    ASSERT_EQ(std::size(cases), ALL_BUS_ERRORS.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(c.e), i);
        EXPECT_EQ(ALL_BUS_ERRORS[i], c.e);
        EXPECT_EQ(debug_bus_error(c.e), c.name);
        EXPECT_EQ(error_type_uri(c.e), c.uri);
        EXPECT_EQ(error_title(c.e), c.title);
        EXPECT_EQ(error_detail(c.e), c.detail);
        EXPECT_EQ(fmt_bus_error(c.e), c.display);
    }
}

// The raw strings are compared byte for byte, so the key order type, title, detail and the absence
// of spaces count as part of the format.
TEST(ProblemDetail, CompactJsonInFixedOrder) {
    EXPECT_EQ(serialize_problem_detail(BusError::Silent),
              R"({"type":"/errors/silent","title":"Silent error","detail":"Module did not respond to the request"})");
    EXPECT_EQ(serialize_problem_detail(BusError::InvalidReply),
              R"({"type":"/errors/invalid-reply","title":"Invalid VADU reply","detail":"Invalid VADU reply"})");
    for (BusError e : ALL_BUS_ERRORS) {
        // The JSON value gives the same bytes, and the text is valid JSON.
        EXPECT_EQ(problem_detail_json(e).dump(), serialize_problem_detail(e));
        // The parser throws on malformed text, which gtest reports as a failure, so this line is
        // the validity check itself.
        const auto back = nlohmann::ordered_json::parse(serialize_problem_detail(e));
        EXPECT_EQ(back["type"], error_type_uri(e));
    }
    EXPECT_EQ(problem_detail_json(BusError::UnknownCentralVaduAddr)["type"], "/errors/unknown-central-vadu-addr");
}

// The kind alone does not tell a known code from an unknown one: ENETUNREACH and EADDRINUSE both
// give NetworkError, but only the second is logged. Each row therefore states the kind and the
// warning separately.
TEST(FromIoError, MapsCategoriesAndWarnsOnlyForUnknownOnes) {
    struct Case {
        std::error_code ec;
        BusError kind;
        bool warns;
    };
    // Builds codes in the generic category, where the values are plain errno numbers. The
    // ETIMEDOUT row uses the system category instead, to show that the mapping does not depend on
    // the generic one.
    const auto posix = [](int v) { return std::error_code(v, std::generic_category()); };
    const Case cases[] = {
        {posix(ENOENT), BusError::CentralUnreachable, false},
        {posix(ENODEV), BusError::CentralUnreachable, false},  // a serial port that has gone away
        {posix(ENXIO), BusError::CentralUnreachable, false},
        {posix(EACCES), BusError::NetworkError, false},
        {posix(EPERM), BusError::NetworkError, false},
        {posix(ECONNREFUSED), BusError::CentralUnreachable, false},
        {posix(ECONNRESET), BusError::CentralUnreachable, false},
        {posix(EHOSTUNREACH), BusError::CentralUnreachable, false},
        {posix(ECONNABORTED), BusError::CentralUnreachable, false},
        {posix(ENOTCONN), BusError::CentralUnreachable, false},
        {posix(EPIPE), BusError::CentralUnreachable, false},
        {std::error_code(ETIMEDOUT, std::system_category()), BusError::CentralUnreachable, false},
        {posix(ENETUNREACH), BusError::NetworkError, false},
        {posix(EADDRINUSE), BusError::NetworkError, true},
        {posix(EIO), BusError::NetworkError, true},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps the count below to the warnings of that row; a shared
        // one would carry EADDRINUSE's warning into the EIO check.
        logging::LogCapture logs;
        EXPECT_EQ(from_io_error(c.ec), c.kind) << c.ec.message();
        const auto warnings = logs.entries("vadu::errors");
        if (c.warns) {
            ASSERT_EQ(warnings.size(), 1u) << c.ec.message();
            EXPECT_EQ(warnings[0].level, logging::Level::Warn);
            // The expected text is built from the code's own message, since its wording differs
            // between platforms.
            EXPECT_EQ(warnings[0].message, "Unknown error kind when using VADU: " + c.ec.message());
        } else {
            EXPECT_TRUE(warnings.empty()) << c.ec.message();
        }
    }
}

TEST(FromIoError, AsioErrorCodes) {
    {
        // The block closes this capture before the next one opens, so the eof check starts with an
        // empty list.
        logging::LogCapture logs;
        EXPECT_EQ(from_io_error(boost::system::error_code(boost::asio::error::connection_refused)),
                  BusError::CentralUnreachable);
        EXPECT_EQ(from_io_error(boost::system::error_code(boost::asio::error::timed_out)),
                  BusError::CentralUnreachable);
        EXPECT_TRUE(logs.entries("vadu::errors").empty());
    }
    logging::LogCapture logs;
    // Asio puts eof in a category of its own, with no errno value behind it, so it takes the path
    // for unknown codes.
    const boost::system::error_code eof = boost::asio::error::eof;
    EXPECT_EQ(from_io_error(eof), BusError::NetworkError);
    EXPECT_EQ(logs.entries("vadu::errors"),
              (std::vector<logging::LogCapture::Entry>{
                  {logging::Level::Warn, "vadu::errors", "Unknown error kind when using VADU: " + eof.message()}}));
}

// One capture serves the whole test, so the order matters: the cases that must stay quiet come
// first, then the check for an empty log, and the case that warns comes last.
TEST(FromSerialError, Kinds) {
    logging::LogCapture logs;
    using io::SerialError;
    EXPECT_EQ(from_serial_error(SerialError{SerialError::Kind::NoDevice, {}, "gone"}), BusError::CentralUnreachable);
    EXPECT_EQ(from_serial_error(SerialError{SerialError::Kind::InvalidInput, {}, "bad"}), BusError::NetworkError);
    // A default-constructed error carries no code and still gives NetworkError, without a warning.
    EXPECT_EQ(from_serial_error(SerialError{}), BusError::NetworkError);
    const auto timed_out = std::make_error_code(std::errc::timed_out);
    // For Kind::Io the code decides, with the same outcome as in the table above: a timeout means
    // the central unit is unreachable. The "write: " prefix of the text has no influence.
    EXPECT_EQ(from_serial_error(SerialError{SerialError::Kind::Io, timed_out, "write: " + timed_out.message()}),
              BusError::CentralUnreachable);
    EXPECT_TRUE(logs.entries().empty());
    const auto eio = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(from_serial_error(SerialError{SerialError::Kind::Io, eio, "read: " + eio.message()}),
              BusError::NetworkError);
    // The warning holds the message of the code alone, not the error's text with its "read: "
    // prefix.
    EXPECT_TRUE(
        logs.contains(logging::Level::Warn, "vadu::errors", "Unknown error kind when using VADU: " + eio.message()));
}

}  // namespace
}  // namespace vadu
