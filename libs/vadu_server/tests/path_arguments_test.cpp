/*
 * Checks the parsers that turn path arguments into typed values: connection type, socket address,
 * memory type, parameter, bit number and parameter range. A parser returns a result holding either
 * the value or an error text, and the tests compare that text word for word, so rewording a
 * message breaks them. The longer tests walk a table in which one field marks a row as a failure
 * and so selects the branch that is checked. The rows also pin down which error wins when an input
 * is wrong in more than one way.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "path_arguments.hpp"

using namespace vadu_server;
using namespace std::string_literals;
using boost::asio::ip::address;

namespace {

// Builds the expected address of a table row. A bad text records a failure and yields a default
// address, so the caller still runs on; an ASSERT would not compile here, because it returns
// without a value.
address ip(const char* text) {
    auto a = parse_ip_address(text);
    EXPECT_TRUE(a.has_value()) << text;
    return a.value_or(address{});
}

}  // namespace

TEST(ConnectionType, ConvertsTheExactPathTexts) {
    EXPECT_EQ(*parse_connection_type("net"), ConnectionType::Net);
    EXPECT_EQ(*parse_connection_type("serial"), ConnectionType::Serial);
    EXPECT_EQ(connection_type_text(ConnectionType::Net), "net");
    EXPECT_EQ(connection_type_text(ConnectionType::Serial), "serial");
    // Near misses: matching neither folds case nor trims, so a trailing space or newline is enough
    // to be refused.
    for (const char* text : {"Net", "NET", "Serial", "tcp", "", "net ", "serial\n"}) {
        SCOPED_TRACE(text);
        auto r = parse_connection_type(text);
        ASSERT_FALSE(r.ok());
        // The message echoes the refused text unchanged, including its whitespace. The s suffix
        // makes the first operand a std::string, without which + would be applied to two pointers.
        EXPECT_EQ(r.error(), "unknown variant `"s + text + "`, expected `net` or `serial`");
    }
}

TEST(PathArguments, SocketAddrGivesBareTexts) {
    struct Case {
        const char* text;
        // Null marks a row that must fail; error is then the expected message.
        const char* ip;
        std::optional<std::uint16_t> port;
        const char* error;
    };
    // A missing port stays nullopt and does not become 0. Brackets are accepted around IPv4 as
    // well as IPv6, but not when empty. Host names are not resolved: "localhost:80" fails on its
    // address although its port is fine.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", std::nullopt, nullptr},
        {"127.0.0.1:1024", "127.0.0.1", 1024, nullptr},
        {"[::1]:80", "::1", 80, nullptr},
        {"[127.0.0.1]:80", "127.0.0.1", 80, nullptr},
        {"127.0.0.1:99999", nullptr, std::nullopt, "number too large to fit in target type"},
        {"127.0.0.1:\xD9\xA1", nullptr, std::nullopt, "invalid digit found in string"},
        {"localhost", nullptr, std::nullopt, "invalid IP address syntax"},
        {"localhost:80", nullptr, std::nullopt, "invalid IP address syntax"},
        {"[]:80", nullptr, std::nullopt, "invalid IP address syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_socket_addr(c.text);
        if (c.ip) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->ip, ip(c.ip));
            EXPECT_EQ(r->port, c.port);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(PathArguments, MemType) {
    EXPECT_EQ(*parse_mem_type("RAM"), vadu::MemType::Ram);
    EXPECT_EQ(*parse_mem_type("ram"), vadu::MemType::Ram);
    EXPECT_EQ(*parse_mem_type("EEPROM"), vadu::MemType::Eeprom);
    EXPECT_EQ(*parse_mem_type("eeprom"), vadu::MemType::Eeprom);
    // Only the all-upper and all-lower spellings pass; mixed case is refused.
    for (const char* text : {"Ram", "rAM", "Eeprom", "EEprom", "rom", "", "RAM "}) {
        SCOPED_TRACE(text);
        auto r = parse_mem_type(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "unknown variant `"s + text + "`, expected one of `RAM`, `ram`, `EEPROM`, `eeprom`");
    }
}

namespace {
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kEmpty = "cannot parse integer from empty string";
}  // namespace

TEST(PathArguments, Param) {
    struct Case {
        const char* text;
        int value;  // -1 when it fails
        const char* error;
    };
    // Two limits apply in turn. Text that does not fit 16 bits (65536) fails as a number; 16384 to
    // 65535 convert but exceed the highest parameter, 0x3FFF = 16383. Leading zeros neither count
    // towards the size nor mean octal: "0016" is 16. A plus sign is allowed before decimal digits
    // but not before 0x, and a bare "0x" is an invalid digit, not an empty string.
    const Case cases[] = {
        {"0x3FFF", 16383, nullptr},
        {"0x3fff", 16383, nullptr},
        {"0X3FFF", 16383, nullptr},
        {"16383", 16383, nullptr},
        {"+16383", 16383, nullptr},
        {"0", 0, nullptr},
        {"0016", 16, nullptr},
        {"0x00000000000000000001", 1, nullptr},
        {"0x0", 0, nullptr},
        {"0x4000", -1, "too large parameter"},
        {"16384", -1, "too large parameter"},
        {"0xFFFF", -1, "too large parameter"},
        {"0x10000", -1, kTooLarge},
        {"65536", -1, kTooLarge},
        {"99999999999999999999999", -1, kTooLarge},
        {"-1", -1, kInvalidDigit},
        {"0x", -1, kInvalidDigit},
        {"12a", -1, kInvalidDigit},
        {"x10", -1, kInvalidDigit},
        {"+0x10", -1, kInvalidDigit},
        {"-0x10", -1, kInvalidDigit},
        {"3FFF", -1, kInvalidDigit},
        {"0x1g", -1, kInvalidDigit},
        {" 1", -1, kInvalidDigit},
        {"00x1", -1, kInvalidDigit},
        {"\xD9\xA1", -1, kInvalidDigit},
        {"+", -1, kInvalidDigit},
        {"", -1, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_param(c.text);
        if (c.value >= 0) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(PathArguments, Bit) {
    struct Case {
        const char* text;
        int value;
        const char* error;
    };
    // The same two steps with an 8-bit number: 16 to 255 convert but are no bit of a 16-bit word,
    // while 256 already fails to convert. "-0" is refused for its sign even though its value would
    // be in range.
    const Case cases[] = {
        {"0xF", 15, nullptr},
        {"0x0f", 15, nullptr},
        {"15", 15, nullptr},
        {"0", 0, nullptr},
        {"+7", 7, nullptr},
        {"0x000000F", 15, nullptr},
        {"16", -1, "too large bit number"},
        {"0x10", -1, "too large bit number"},
        {"255", -1, "too large bit number"},
        {"0xFF", -1, "too large bit number"},
        {"256", -1, kTooLarge},
        {"0x100", -1, kTooLarge},
        {"F", -1, kInvalidDigit},
        {"-0", -1, kInvalidDigit},
        {"", -1, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_bit(c.text);
        if (c.value >= 0) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(PathArguments, ParamRange) {
    struct Case {
        const char* text;
        int start, end;  // start -1 when it fails
        const char* error;
    };
    const char* format = "invalid parameter range format";
    const char* order = "end parameter needs to be greater than start parameter";
    // The end is exclusive, so it may be 16384, one past the last parameter, and "5-5" is refused
    // as empty. The shape is checked first: exactly one dash with text on both sides, hence "-5"
    // and "1--2" are format errors, not number errors. The start is then fully checked before the
    // end is parsed, so "16384-x" reports the start's limit. Order is judged by value: "0x20-16"
    // is 32 to 16.
    const Case cases[] = {
        {"0x110-0x120", 272, 288, nullptr},
        {"16383-16384", 16383, 16384, nullptr},
        {"0-1", 0, 1, nullptr},
        {"0-0x4000", 0, 16384, nullptr},
        {"+1-+2", 1, 2, nullptr},
        {"0x10-32", 16, 32, nullptr},
        {"16383-16385", -1, 0, "too large end parameter"},
        {"0-0xFFFF", -1, 0, "too large end parameter"},
        {"16384-16385", -1, 0, "too large start parameter"},
        {"16384-x", -1, 0, "too large start parameter"},
        {"0x4000-abc", -1, 0, "too large start parameter"},
        {"5-5", -1, 0, order},
        {"6-5", -1, 0, order},
        {"0x20-16", -1, 0, order},
        {"5", -1, 0, format},
        {"1-2-3", -1, 0, format},
        {"-5", -1, 0, format},
        {"5-", -1, 0, format},
        {"-", -1, 0, format},
        {"", -1, 0, format},
        {"1--2", -1, 0, format},
        {"a-5", -1, 0, kInvalidDigit},
        {"5-a", -1, 0, kInvalidDigit},
        {"x-99999", -1, 0, kInvalidDigit},  // the start fails first
        {"70000-1", -1, 0, kTooLarge},
        {"1-70000", -1, 0, kTooLarge},
        {" 1-2", -1, 0, kInvalidDigit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_param_range(c.text);
        if (c.start >= 0) {
            ASSERT_TRUE(r.ok()) << r.error();
            // The casts avoid a narrowing error inside the braces, and the outer parentheses keep
            // the macro from splitting its argument at the comma. The end of a failing row is
            // filler and is not read.
            EXPECT_EQ(*r, (vadu::ParamRange{static_cast<std::uint16_t>(c.start), static_cast<std::uint16_t>(c.end)}));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}
