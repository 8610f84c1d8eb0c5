/*
 * Checks how connection texts typed by a user become typed keys: a gateway address with an
 * optional port, or a serial port name with an optional rate. Tables pair each text with the
 * expected value or the exact error message, and the IP parser is also held against the system's
 * inet_pton. The remaining tests put parsed handles into hash maps, because two spellings of one
 * connection must fall on one key. Equality and hash therefore have to agree on the effective port
 * and on the default rate.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "connection_handle.hpp"

using namespace vadu_server;
using namespace std::string_literals;
using boost::asio::ip::address;

namespace {

// A text that does not parse fails the test and yields a default address, so the comparison around
// the call can still be evaluated.
address ip(const char* text) {
    auto a = parse_ip_address(text);
    EXPECT_TRUE(a.has_value()) << text;
    return a.value_or(address{});
}

// What the system's own inet_pton says of the text (version 4 first, then version 6).
bool system_accepts(const std::string& text) {
    // Sixteen bytes hold a version 6 address, the larger of the two results; a version 4 address
    // fills four of them. inet_pton returns 1 only for a text it accepts.
    unsigned char buf[16];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

}  // namespace

TEST(IpAddress, FollowsInetPtonRules) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Leading zeros are refused in dotted parts, also inside a version 6 address. A double colon
    // must stand for at least one group: "1:2:3:4:5:6:7::" has room for one, while
    // "1:2:3:4:5:6:7::8" already has eight groups and is refused. Zone suffixes and brackets are
    // not part of an address.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"10.0.0.1", true},
        {"01.2.3.4", false},
        {"1.2.3.04", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.4.", false},
        {".1.2.3.4", false},
        {"1..2.3", false},
        {"256.1.1.1", false},
        {"1.2.3.1000", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"0x1.2.3.4", false},
        {"", false},
        {"localhost", false},
        {"::", true},
        {"::1", true},
        {"1::", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7::", true},
        {"::2:3:4:5:6:7:8", true},
        {"FE80::abcd", true},
        {"::ffff:1.2.3.4", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"::ffff:01.2.3.4", false},
        {"1::2::3", false},
        {"1:2:3:4:5:6:7::8", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {":1::2", false},
        {"1::2:", false},
        {":::", false},
        {"12345::", false},
        {"fe80::1%eth0", false},
        {"[::1]", false},
        {"::g", false},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"::1.2.3", false},
        {"::1.2.3.4:1", false},
        {"127.0.0.1\0junk"s, false},
        {"::1\0"s, false},
        {"\xD9\xA1.1.1.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ip_address(c.text).has_value(), c.ok);
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(system_accepts(c.text), c.ok);
        }
    }
    EXPECT_EQ(ip("127.0.0.1"), address(boost::asio::ip::make_address_v4("127.0.0.1")));
    // Six groups fill twelve bytes and the dotted part the last four.
    EXPECT_EQ(ip("1:2:3:4:5:6:1.2.3.4").to_v6().to_bytes(),
              (boost::asio::ip::address_v6::bytes_type{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}));
    // Two groups in front take four bytes and one behind takes two, so the double colon stands for
    // ten zero bytes.
    EXPECT_EQ(ip("1:2::8").to_v6().to_bytes(),
              (boost::asio::ip::address_v6::bytes_type{0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}));
    // A version 4 address written in mapped form stays version 6; it is not folded into the plain
    // one.
    EXPECT_TRUE(ip("::ffff:127.0.0.1").is_v6());
}

TEST(GatewayHandle, ParsesAddressAndOptionalPort) {
    struct Case {
        std::string text;
        // Also selects the branch below: a null address means the text must fail with the given
        // error.
        const char* ip;  // expected address; nullptr when it fails
        std::optional<std::uint16_t> port;
        const char* error;  // display text when it fails
    };
    const char* bad_ip = "Invalid IP format: invalid IP address syntax";
    const char* too_large = "Invalid port number: number too large to fit in target type";
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", std::nullopt, nullptr},
        {"127.0.0.1:1024", "127.0.0.1", 1024, nullptr},
        {"127.0.0.1:0", "127.0.0.1", 0, nullptr},
        {"127.0.0.1:00080", "127.0.0.1", 80, nullptr},
        {"127.0.0.1:65535", "127.0.0.1", 65535, nullptr},
        {"[::1]:8080", "::1", 8080, nullptr},
        {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", 80, nullptr},
        {"::1", "::1", std::nullopt, nullptr},
        {"1::2:80", "1::2:80", std::nullopt, nullptr},     // unbracketed version 6 is read whole
        {"[127.0.0.1]:1024", "127.0.0.1", 1024, nullptr},  // brackets around version 4
        {"10.1.2.3:502", "10.1.2.3", 502, nullptr},
        {"127.0.0.1:65536", nullptr, std::nullopt, too_large},
        {"localhost:99999", nullptr, std::nullopt, too_large},  // port before host
        {"[1.2.3.4]:99999", nullptr, std::nullopt, too_large},
        {"[\n]:99999", nullptr, std::nullopt, too_large},
        {"127.0.0.1:\xD9\xA8\xD9\xA0", nullptr, std::nullopt, "Invalid port number: invalid digit found in string"},
        {"localhost:80", nullptr, std::nullopt, bad_ip},
        {"localhost", nullptr, std::nullopt, bad_ip},
        {"[]:80", nullptr, std::nullopt, bad_ip},
        {"[::1]", nullptr, std::nullopt, bad_ip},
        {"::1:99999", nullptr, std::nullopt, bad_ip},  // no brackets: one address, and not a valid one
        {":80", nullptr, std::nullopt, bad_ip},
        {"127.0.0.1:", nullptr, std::nullopt, bad_ip},
        {"127.0.0.1:+80", nullptr, std::nullopt, bad_ip},
        {"127.0.0.1:80\n", nullptr, std::nullopt, bad_ip},
        {"127.0.0.1:80:90", nullptr, std::nullopt, bad_ip},
        {"127.0.0.1 :80", nullptr, std::nullopt, bad_ip},
        {"[fe80::1%eth0]:80", nullptr, std::nullopt, bad_ip},
        {"fe80::1%eth0", nullptr, std::nullopt, bad_ip},
        {"[[::1]]:80", nullptr, std::nullopt, bad_ip},
        {"[:\n]:99999", nullptr, std::nullopt, bad_ip},  // '.' inside brackets takes no line feed
        {"127.0.0.1\0:80"s, nullptr, std::nullopt, bad_ip},
        {"", nullptr, std::nullopt, bad_ip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_connection_handle(ConnectionType::Net, c.text);
        if (c.ip) {
            ASSERT_TRUE(r.ok()) << r.error();
            // Index 0 of the handle variant is the gateway address; the std::get below depends on
            // it.
            ASSERT_EQ(r->index(), 0u);
            const auto& g = std::get<GatewayAddr>(*r);
            EXPECT_EQ(g.ip, ip(c.ip));
            EXPECT_EQ(g.port, c.port);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(to_string(r.error()), c.error);
        }
    }
}

TEST(GatewayHandle, EffectivePortDecidesEquality) {
    auto gw = [](const char* t) { return parse_gateway_addr(t).value(); };
    EXPECT_EQ(gw("127.0.0.1"), gw("127.0.0.1:1024"));
    // Equal keys must hash alike, or an unordered map could keep a second entry for the same
    // gateway.
    EXPECT_EQ(GatewayAddrHash{}(gw("127.0.0.1")), GatewayAddrHash{}(gw("127.0.0.1:1024")));
    EXPECT_EQ(gw("::1"), gw("[::1]:1024"));
    EXPECT_EQ(gw("[127.0.0.1]:1024"), gw("127.0.0.1"));
    EXPECT_NE(gw("127.0.0.1"), gw("127.0.0.1:1025"));
    EXPECT_NE(gw("127.0.0.1"), gw("127.0.0.2"));
    EXPECT_NE(gw("127.0.0.1"), gw("::ffff:127.0.0.1"));
    EXPECT_NE(gw("0.0.0.0"), gw("::"));

    std::unordered_map<GatewayAddr, int, GatewayAddrHash> map;
    for (const char* t : {"127.0.0.1", "127.0.0.1:1024", "[127.0.0.1]:1024", "127.0.0.1:1025", "::ffff:127.0.0.1",
                          "[::ffff:127.0.0.1]:1024", "::1"})
        ++map[gw(t)];
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map[gw("127.0.0.1")], 3);
    EXPECT_EQ(map[gw("::ffff:127.0.0.1")], 2);

    // The registry keeps the port absent, but connects at the effective port.
    const auto g = gw("127.0.0.1");
    EXPECT_FALSE(g.port.has_value());
    EXPECT_EQ(g.effective_port(), 1024);
    EXPECT_EQ(g.endpoint(), boost::asio::ip::tcp::endpoint(ip("127.0.0.1"), 1024));
    EXPECT_EQ(gw("[::1]:7").endpoint(), boost::asio::ip::tcp::endpoint(ip("::1"), 7));
    // The text form shows the port only if one was given, so it does not reveal that 1024 will be
    // used. A version 6 address with a port gets its brackets back.
    EXPECT_EQ(to_string(gw("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(to_string(gw("[::1]:80")), "[::1]:80");
}

TEST(SerialHandle, ParsesPortNameAndRate) {
    struct Case {
        std::string text;
        const char* name;  // nullptr when it fails
        std::uint32_t rate;
        const char* error;
    };
    const char* format = "Invalid serial port format. Must be <port_name>[:baudrate].";
    const char* increment = "Invalid baudrate. Must be 300..38400.";
    // Without a rate the default is 4800. A rate must be one of the accepted steps, not merely lie
    // in the range: 1234 is between 300 and 38400 and still fails. 12345678901 does not fit in 32
    // bits, so it fails earlier, on conversion. The name is kept byte for byte and may hold spaces
    // or invalid UTF-8, but no colon, so "COM3:96:00" has the wrong format.
    const Case cases[] = {
        {"COM3", "COM3", 4800, nullptr},
        {"COM3:4800", "COM3", 4800, nullptr},
        {"/dev/ttyUSB0:38400", "/dev/ttyUSB0", 38400, nullptr},
        {"COM3:300", "COM3", 300, nullptr},
        {"COM3:09600", "COM3", 9600, nullptr},
        {"my port\\x", "my port\\x", 4800, nullptr},
        {"P\xC3\xB6rt \xE2\x82\xAC:19200", "P\xC3\xB6rt \xE2\x82\xAC", 19200, nullptr},
        {"\xFF\xFE:600", "\xFF\xFE", 600, nullptr},  // not UTF-8, still kept as given
        {"COM3:1234", nullptr, 0, increment},
        {"COM3:0", nullptr, 0, increment},
        {"COM3:76800", nullptr, 0, increment},
        {"COM3:12345678901", nullptr, 0, "Invalid baudrate number: number too large to fit in target type"},
        {"COM3:\xD9\xA9\xD9\xA6\xD9\xA0\xD9\xA0", nullptr, 0, "Invalid baudrate number: invalid digit found in string"},
        {"1:\xD9\xA3", nullptr, 0, "Invalid baudrate number: invalid digit found in string"},
        {"COM3:", nullptr, 0, format},
        {"COM3:abc", nullptr, 0, format},
        {"COM3:+9600", nullptr, 0, format},
        {"COM3:-9600", nullptr, 0, format},
        {"COM3:96:00", nullptr, 0, format},
        {"COM3::9600", nullptr, 0, format},
        {"COM3:9600 ", nullptr, 0, format},
        {":9600", nullptr, 0, format},
        {":", nullptr, 0, format},
        {"", nullptr, 0, format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_connection_handle(ConnectionType::Serial, c.text);
        if (c.name) {
            ASSERT_TRUE(r.ok()) << r.error();
            // Index 1 of the variant is the serial handle, matching the std::get on the next line.
            ASSERT_EQ(r->index(), 1u);
            EXPECT_EQ(std::get<SerialHandle>(*r), (SerialHandle{c.name, c.rate}));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(to_string(r.error()), c.error);
        }
    }
}

TEST(SerialHandle, KeysCompareNameBytesAndRate) {
    // Parses a text the test knows to be valid, so the result is taken without a check.
    auto sh = [](const char* t) { return parse_serial_handle(t).value(); };
    EXPECT_EQ(sh("COM3"), sh("COM3:4800"));
    EXPECT_EQ(SerialHandleHash{}(sh("COM3")), SerialHandleHash{}(sh("COM3:4800")));
    EXPECT_NE(sh("COM3"), sh("com3"));
    EXPECT_NE(sh("COM3"), sh("COM3:9600"));
    std::unordered_map<SerialHandle, int, SerialHandleHash> map;
    for (const char* t : {"COM3", "COM3:4800", "com3", "COM3:9600"}) ++map[sh(t)];
    // "COM3" and "COM3:4800" fall together; the lower-case name and the other rate make one key
    // each, since names are compared with their case.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(to_string(sh("COM3")), "COM3:4800");
}

TEST(ConnectionHandle, ReadsTheTextAsTheGivenType) {
    auto serial = parse_connection_handle(ConnectionType::Serial, "127.0.0.1:1024");
    ASSERT_FALSE(serial.ok());
    EXPECT_EQ(serial.error(), HandleParseError::invalid_baudrate_increment());
    auto net = parse_connection_handle(ConnectionType::Net, "COM3");
    ASSERT_FALSE(net.ok());
    EXPECT_EQ(net.error(), HandleParseError::invalid_ip());

    std::unordered_map<ConnectionHandle, int, ConnectionHandleHash> map;
    ++map[*parse_connection_handle(ConnectionType::Net, "127.0.0.1")];
    ++map[*parse_connection_handle(ConnectionType::Net, "127.0.0.1:1024")];
    ++map[*parse_connection_handle(ConnectionType::Serial, "COM3")];
    // One map holds both kinds: the two gateway texts share an entry and COM3 has its own.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(connection_type_of(*parse_connection_handle(ConnectionType::Serial, "COM3")), ConnectionType::Serial);
}
