/*
 * Pins down the exact texts of the IPC values in their two written forms, JSON for the web side
 * and a debug form. Values are built by hand, passed through a serializer or formatter and
 * compared character for character, so key order, nulls and escapes all count. The window
 * configuration test can also save its texts to a file named by an environment variable, for the
 * web side's test to parse. The two forms differ in places, notably in how a serial connection's
 * unit and the DEL character are written.
 */
#include "desktop_ipc/types.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace desktop_ipc {
namespace {

// Contains no character that JSON escapes, so it can be pasted into the expected texts as it
// stands.
const std::string kToken = "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=";

UnitConnectionProps net_central(std::string addr) {
    return UnitConnectionProps::Net{std::move(addr), VaduUnit::Central{}};
}

// Starts with one character and cuts it off afterwards. A writer that replaced the text instead of
// appending would lose its own first character and fail the comparison: "central" would come back
// without its opening quote. The writer is deduced from its name, so an overloaded function cannot
// be passed here.
std::string json(auto write, const auto& value) {
    std::string out = "<";  // writers append
    write(value, out);
    return out.substr(1);
}

TEST(IpcJson, ConnectionValuesWithNullsPresent) {
    struct Case {
        std::string got;
        std::string want;
    };
    // An absent baud rate is written as null and its key stays. A serial connection holds a bare
    // address, yet its "vaduUnit" is written in the same {"module":...} form as that of a net
    // connection. The numbers include both ends, 0 and 255, for group and station.
    const Case cases[] = {
        {json(serialize_vadu_addr, VaduAddr{0, 1}), R"({"group":0,"station":1})"},
        {json(serialize_vadu_addr, VaduAddr{255, 255}), R"({"group":255,"station":255})"},
        {json(serialize_vadu_unit, VaduUnit{}), R"("central")"},
        {json(serialize_vadu_unit, VaduUnit{VaduUnit::Module{{0, 1}}}), R"({"module":{"group":0,"station":1}})"},
        {json(serialize_vadu_connection_props, VaduConnectionProps{VaduConnectionProps::Serial{"COM1", std::nullopt}}),
         R"({"type":"serial","serialPort":"COM1","baudrate":null})"},
        {json(serialize_vadu_connection_props, VaduConnectionProps{VaduConnectionProps::Serial{"/dev/ttyUSB0", 65535}}),
         R"({"type":"serial","serialPort":"/dev/ttyUSB0","baudrate":65535})"},
        {json(serialize_vadu_connection_props, VaduConnectionProps{VaduConnectionProps::Net{"192.168.0.234"}}),
         R"({"type":"net","socketAddr":"192.168.0.234"})"},
        {json(serialize_unit_connection_props,
              UnitConnectionProps{UnitConnectionProps::Serial{"COM1", 4800, VaduAddr{0, 1}}}),
         R"({"type":"serial","serialPort":"COM1","baudrate":4800,"vaduUnit":{"module":{"group":0,"station":1}}})"},
        {json(serialize_unit_connection_props,
              UnitConnectionProps{UnitConnectionProps::Serial{"COM1", std::nullopt, VaduAddr{0, 0}}}),
         R"({"type":"serial","serialPort":"COM1","baudrate":null,"vaduUnit":{"module":{"group":0,"station":0}}})"},
        {json(serialize_unit_connection_props, net_central("10.0.0.1:1024")),
         R"({"type":"net","socketAddr":"10.0.0.1:1024","vaduUnit":"central"})"},
        {json(serialize_unit_connection_props,
              UnitConnectionProps{UnitConnectionProps::Net{"10.0.0.1", VaduUnit::Module{{64, 0}}}}),
         R"({"type":"net","socketAddr":"10.0.0.1","vaduUnit":{"module":{"group":64,"station":0}}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(IpcJson, WindowConfigOfEveryMode) {
    const UnitConnectionProps module01 = UnitConnectionProps::Net{"10.0.0.1", VaduUnit::Module{{0, 1}}};
    const JsonText form{R"({"Children":[],"Name":"Form1","Type":"TVADUForm"})"};
    // Stops right after the last key's colon; the loop adds true or false and the closing brace
    // for each row.
    const std::string tail = R"(,"serverAddress":"127.0.0.1:40123","authToken":")" + kToken + R"(","allowUnreleased":)";
    struct Case {
        WindowMode mode;
        bool allow;
        // The expected text between the opening brace and the tail, which is the mode's tag and
        // whatever members that mode has.
        std::string members;
    };
    // The eight modes, with three rows for the one whose members may be absent: nothing set, all
    // set, and a net connection without a project text. Absent members are written as null, not
    // left out.
    const Case cases[] = {
        {WindowMode::Dev{}, false, R"("mode":"dev")"},
        {WindowMode::Dff{form, module01}, true,
         R"("mode":"dff","dffJson":{"Children":[],"Name":"Form1","Type":"TVADUForm"},)"
         R"("connection":{"type":"net","socketAddr":"10.0.0.1","vaduUnit":{"module":{"group":0,"station":1}}})"},
        {WindowMode::ConfigurableDff{form}, false,
         R"("mode":"configurable-dff","dffJson":{"Children":[],"Name":"Form1","Type":"TVADUForm"})"},
        {WindowMode::Cfg{"P0001 0002\n", net_central("10.0.0.1")}, false,
         R"("mode":"cfg","cfgText":"P0001 0002\n","connection":{"type":"net","socketAddr":"10.0.0.1","vaduUnit":"central"})"},
        {WindowMode::ConfigurableCfg{"# x"}, false, R"("mode":"configurable-cfg","cfgText":"# x")"},
        {WindowMode::VelmoraConfigurator{}, false,
         R"("mode":"velmora-configurator","scp":null,"vaduCon":null,"extract":false)"},
        {WindowMode::VelmoraConfigurator{"<Project/>", VaduConnectionProps::Serial{"COM3", 9600}, true}, false,
         R"("mode":"velmora-configurator","scp":"<Project/>",)"
         R"("vaduCon":{"type":"serial","serialPort":"COM3","baudrate":9600},"extract":true)"},
        {WindowMode::VelmoraConfigurator{std::nullopt, VaduConnectionProps::Net{"10.0.0.1:1024"}, false}, false,
         R"("mode":"velmora-configurator","scp":null,"vaduCon":{"type":"net","socketAddr":"10.0.0.1:1024"},)"
         R"("extract":false)"},
        {WindowMode::ModbusHelper{}, false, R"("mode":"modbus-helper")"},
        {WindowMode::Log{UnitConnectionProps::Serial{"COM1", std::nullopt, {0, 1}}}, false,
         R"("mode":"log","connection":{"type":"serial","serialPort":"COM1","baudrate":null,"vaduUnit":{"module":{"group":0,"station":1}}})"},
    };
    std::string samples;
    for (const Case& c : cases) {
        const WindowConfig config{c.mode, "127.0.0.1:40123", kToken, c.allow};
        auto text = serialize_window_config(config);
        // Serializing can fail, so the result is checked before it is read. A failure also leaves
        // the test here, before the samples are written, so an incomplete set never reaches the
        // file.
        ASSERT_TRUE(text) << window_mode_tag(c.mode);
        EXPECT_EQ(*text, "{" + c.members + tail + (c.allow ? "true" : "false") + "}");
        // The same configuration twice gives the same text, and the text is one JSON value.
        EXPECT_EQ(*serialize_window_config(config), *text);
        EXPECT_TRUE(nlohmann::json::accept(*text)) << *text;
        // One configuration per line: line feeds within a text are escaped, so the only raw ones
        // are those added here.
        samples += *text + "\n";
    }
    // The web side's test parses these texts against the generated bindings (web/ipc.test.ts);
    // CTest names the file.
    if (const char* path = std::getenv("VADU_IPC_SAMPLES")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps the line feeds as they are on platforms that would translate them, and
        // truncation drops the texts of an earlier run. The unnamed stream is closed at the end of
        // this statement.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << samples;
    }
}

TEST(IpcJson, TextsGetStandardEscaping) {
    // The input has the characters with short escapes, two other control characters, a slash, a
    // two-byte UTF-8 character and DEL. A hex escape in a C++ literal takes in all hex digits that
    // follow, so the letters after \x01 and \x1f must lie beyond f.
    const WindowConfig config{WindowMode::ConfigurableCfg{"a\"b\\c\nd\te\rf\bg\fh\x01i\x1fj/k\xc3\xbc\x7f"}, "s", "t",
                              false};
    auto text = serialize_window_config(config);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        "{\"mode\":\"configurable-cfg\",\"cfgText\":\"a\\\"b\\\\c\\nd\\te\\rf\\bg\\fh\\u0001i\\u001fj/k\xc3\xbc\x7f\","
        "\"serverAddress\":\"s\",\"authToken\":\"t\",\"allowUnreleased\":false}");
}

TEST(IpcJson, AnEmptyDffJsonIsTheWritersError) {
    // The form text is put into the output as raw JSON, so an empty one would leave the key
    // "dffJson" without a value. The serializer reports that instead of returning a broken text.
    auto text = serialize_window_config(WindowConfig{WindowMode::ConfigurableDff{}, "s", "t", false});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "dffJson holds no JSON value");
}

TEST(IpcDebug, ConnectionValues) {
    EXPECT_EQ(fmt_vadu_addr(VaduAddr{0, 1}), "VaduAddr { group: 0, station: 1 }");
    EXPECT_EQ(fmt_vadu_unit(VaduUnit{}), "Central");
    EXPECT_EQ(fmt_vadu_unit(VaduUnit::Module{{0, 1}}), "Module(VaduAddr { group: 0, station: 1 })");
    EXPECT_EQ(fmt_vadu_connection_props(VaduConnectionProps::Serial{"COM1", 4800}),
              R"(Serial { serial_port: "COM1", baudrate: Some(4800) })");
    EXPECT_EQ(fmt_vadu_connection_props(VaduConnectionProps::Net{"10.0.0.1"}), R"(Net { socket_addr: "10.0.0.1" })");
    // The serial unit appears as the bare address it is, without the Module(...) that a net
    // connection's module would show.
    EXPECT_EQ(fmt_unit_connection_props(UnitConnectionProps::Serial{"COM1", std::nullopt, {0, 1}}),
              R"(Serial { serial_port: "COM1", baudrate: None, vadu_unit: VaduAddr { group: 0, station: 1 } })");
    EXPECT_EQ(fmt_unit_connection_props(net_central("192.168.0.234:1024")),
              R"(Net { socket_addr: "192.168.0.234:1024", vadu_unit: Central })");
    // The appending form adds to what is there.
    std::string out = "x=";
    fmt_vadu_addr(VaduAddr{1, 2}, out);
    EXPECT_EQ(out, "x=VaduAddr { group: 1, station: 2 }");
}

TEST(IpcDebug, WindowModes) {
    const UnitConnectionProps central = net_central("127.0.0.1");
    const std::string central_text = R"(Net { socket_addr: "127.0.0.1", vadu_unit: Central })";
    const JsonText form{R"({"Children":[],"Type":"TVADUForm"})"};
    EXPECT_EQ(fmt_window_mode(WindowMode::Dev{}), "Dev");
    EXPECT_EQ(fmt_window_mode(WindowMode::ModbusHelper{}), "ModbusHelper");
    EXPECT_EQ(fmt_window_mode(WindowMode::Log{central}), "Log { connection: " + central_text + " }");
    // The form is printed as raw JSON without quotes or escapes, unlike the configuration text
    // below.
    EXPECT_EQ(fmt_window_mode(WindowMode::Dff{form, central}),
              R"(Dff { dff_json: {"Children":[],"Type":"TVADUForm"}, connection: )" + central_text + " }");
    EXPECT_EQ(fmt_window_mode(WindowMode::ConfigurableDff{form}),
              R"(ConfigurableDff { dff_json: {"Children":[],"Type":"TVADUForm"} })");
    // The input ends in a real line feed; the raw literal expects a backslash and an n in its
    // place.
    EXPECT_EQ(fmt_window_mode(WindowMode::Cfg{"P0001\n", central}),
              R"(Cfg { cfg_text: "P0001\n", connection: )" + central_text + " }");
    EXPECT_EQ(fmt_window_mode(WindowMode::ConfigurableCfg{"a\"b"}), R"(ConfigurableCfg { cfg_text: "a\"b" })");
    EXPECT_EQ(
        fmt_window_mode(
            WindowMode::VelmoraConfigurator{std::nullopt, VaduConnectionProps::Serial{"COM3", 9600}, false}),
        R"(VelmoraConfigurator { scp: None, vadu_con: Some(Serial { serial_port: "COM3", baudrate: Some(9600) }), extract: false })");
    EXPECT_EQ(fmt_window_mode(WindowMode::VelmoraConfigurator{"<P/>", std::nullopt, true}),
              R"(VelmoraConfigurator { scp: Some("<P/>"), vadu_con: None, extract: true })");
}

TEST(IpcDebug, TextsInQuotesWithEscapes) {
    std::string out;
    fmt_debug_str("a\"b\\c\nd\re\tf", out);
    EXPECT_EQ(out, R"("a\"b\\c\nd\re\tf")");
    // The formatter appends, so the text is emptied between the cases.
    out.clear();
    // The length is given because the first byte is a NUL, at which a plain literal would end.
    fmt_debug_str(std::string("\0\x01\x1b\x7f", 4) + "\xc3\xbc/'", out);
    EXPECT_EQ(out, "\"\\0\\u{1}\\u{1b}\\u{7f}\xc3\xbc/'\"");
    out.clear();
    // The byte 0xff cannot occur in UTF-8; it comes out as U+FFFD, whose three bytes are EF BF BD.
    fmt_debug_str("bad\xff", out);
    EXPECT_EQ(out, "\"bad\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace desktop_ipc
