// The conversion of a parsed line into a command, over a temporary directory of real files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "desktop_cli/cli.hpp"

namespace desktop_cli {
namespace {

namespace fs = std::filesystem;
using desktop_ipc::UnitConnectionProps;
using desktop_ipc::VaduConnectionProps;
using desktop_ipc::VaduUnit;

// Parses command lines and converts them into commands, using real files in a temporary directory.
// The fixture builds that directory afresh for a test, and its run helper sends the words through
// parse_instance_args and then command_from_cli. Of the helpers on top of it, command expects
// success and error_text expects an InvalidValue error. The tests cover the table of commands, the
// flag, path resolution and the errors for files and connections. Those outside the fixture check
// the address mapping and the logged text without touching files.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Within one process the
        // name repeats, hence the removal before the directory is built.
        dir_ = fs::temp_directory_path() / ("desktop_cli_convert_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        // A directory with an accepted extension: it passes the parser's check of the name and has
        // to be stopped by the check for a file.
        fs::create_directories(dir_ / "sub" / "dir.dff");
        for (const char* f : {"unit.dff", "UNIT.DFF", "a.cfg", "plan.scp", "sub/deep.cfg"})
            std::ofstream(dir_ / f) << "x";
        // One link leads to a file and the other to nothing. Creating a link does not require its
        // target to exist.
        fs::create_symlink(dir_ / "unit.dff", dir_ / "link.dff");
        fs::create_symlink(dir_ / "gone.dff", dir_ / "dangling.dff");
        // Opening a pipe for reading can block until a writer comes, so the code under test has to
        // tell it by its type, not by trying to read it.
        ASSERT_EQ(::mkfifo((dir_ / "pipe.cfg").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Parses as a forwarded line would and converts against the temporary directory.
    errors::Result<CliCommandPair, ParseError> run(std::vector<std::string> words, const fs::path& cwd = {}) {
        // The parser takes the first word as the program name, so the words of a case begin after
        // it.
        words.insert(words.begin(), "/usr/bin/other-name");
        auto cli = parse_instance_args(std::move(words));
        if (!cli) return errors::err(cli.error());
        // An empty cwd stands for the temporary directory, so a test cannot pass an empty working
        // directory through this helper.
        return command_from_cli(std::move(*cli), cwd.empty() ? dir_ : cwd);
    }

    CliCommand command(std::vector<std::string> words) {
        auto r = run(words);
        // An EXPECT, because ASSERT works only in functions returning void. On failure a default
        // command is returned and the caller's comparison continues without touching the missing
        // value.
        EXPECT_TRUE(r) << (r ? "" : r.error().text);
        return r ? r->command : CliCommand{};
    }

    std::string error_text(std::vector<std::string> words) {
        auto r = run(words);
        EXPECT_FALSE(r);
        // Leaves before error() is read, since an accepted line has none.
        if (r) return {};
        EXPECT_EQ(r.error().kind, ParseErrorKind::InvalidValue);
        return r.error().text;
    }

    fs::path dir_;
};

// The rendered text of a conversion error: its message, the usage of "vadu-studio" whatever the
// program was called, and the hint.
std::string conversion_text(const std::string& message) {
    return "error: " + message +
           "\n\nUsage: vadu-studio <FILE>\n       vadu-studio <COMMAND>\n\nFor more information, try '--help'.\n";
}

TEST_F(Convert, EveryCommand) {
    const UnitConnectionProps net01 = UnitConnectionProps::Net{"10.0.0.1", VaduUnit::Module{{0, 1}}};
    struct Case {
        std::vector<std::string> words;
        CliCommand want;
    };
    // The addresses "0:0" and "64:0" both arrive as {64, 0}. A baud rate left out stays nullopt
    // instead of becoming 4800, and link.dff keeps the link's own path rather than its target's.
    const Case cases[] = {
        {{"unit.dff"}, CliCommand::ConfigurableDff{dir_ / "unit.dff"}},
        {{"UNIT.DFF"}, CliCommand::ConfigurableDff{dir_ / "UNIT.DFF"}},
        {{"a.cfg"}, CliCommand::ConfigurableCfg{dir_ / "a.cfg"}},
        {{"plan.scp"}, CliCommand::VelmoraConfigurator{dir_ / "plan.scp", std::nullopt, false}},
        {{"dev"}, CliCommand::Dev{}},
        {{"dff", "unit.dff", "--net", "10.0.0.1", "--vadu-addr", "00:01"}, CliCommand::Dff{dir_ / "unit.dff", net01}},
        {{"dff", "link.dff", "--net", "192.168.0.234", "--central"},
         CliCommand::Dff{dir_ / "link.dff", UnitConnectionProps::Net{"192.168.0.234", VaduUnit::Central{}}}},
        {{"cfg", "sub/deep.cfg", "--serial", "/dev/ttyS0", "--vadu-addr", "0:0"},
         CliCommand::Cfg{dir_ / "sub/deep.cfg", UnitConnectionProps::Serial{"/dev/ttyS0", std::nullopt, {64, 0}}}},
        {{"velmora-configurator"}, CliCommand::VelmoraConfigurator{}},
        {{"velmora-configurator", "plan.scp", "--serial", "COM3", "--baud", "9600"},
         CliCommand::VelmoraConfigurator{dir_ / "plan.scp", VaduConnectionProps::Serial{"COM3", 9600}, false}},
        {{"velmora-configurator", "--serial", "COM3"},
         CliCommand::VelmoraConfigurator{std::nullopt, VaduConnectionProps::Serial{"COM3", std::nullopt}, false}},
        {{"velmora-configurator", "--net", "10.0.0.1:1024", "--extract"},
         CliCommand::VelmoraConfigurator{std::nullopt, VaduConnectionProps::Net{"10.0.0.1:1024"}, true}},
        {{"modbus-helper"}, CliCommand::ModbusHelper{}},
        {{"log", "--vadu-addr", "64:0", "--serial", "COM1", "--baud", "4800"},
         CliCommand::Log{UnitConnectionProps::Serial{"COM1", 4800, {64, 0}}}},
        {{"window", "list"}, CliCommand::ListWindows{}},
        {{"window", "close", "7"}, CliCommand::CloseWindow{"7"}},
        {{"server", "start"}, CliCommand::StartServer{}},
        {{"server", "stop"}, CliCommand::StopServer{}},
    };
    for (const Case& c : cases) EXPECT_EQ(command(c.words), c.want) << fmt_cli_command(c.want);
}

TEST_F(Convert, TheFlagIsCarriedIntoEveryPair) {
    // The flag is tried behind a nested subcommand and behind a file. The line without it
    // afterwards shows that false is carried as well.
    for (auto words : std::vector<std::vector<std::string>>{{"window", "list", "--allow-unreleased"},
                                                            {"server", "stop", "--allow-unreleased"},
                                                            {"a.cfg", "--allow-unreleased"}}) {
        auto r = run(words);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->allow_unreleased);
    }
    auto off = run({"server", "stop"});
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->allow_unreleased);
}

TEST_F(Convert, PathsResolveAgainstTheGivenDirectory) {
    // Absolute paths stay as they are, whatever the working directory.
    EXPECT_EQ(run({(dir_ / "unit.dff").string()}, "/nonexistent")->command,
              CliCommand{CliCommand::ConfigurableDff{dir_ / "unit.dff"}});
    // Relative ones are joined to it, not made canonical.
    EXPECT_EQ(run({"../unit.dff"}, dir_ / "sub")->command,
              CliCommand{CliCommand::ConfigurableDff{dir_ / "sub/../unit.dff"}});
    // Path comparison goes element by element, so "sub/./deep.cfg" differs from "sub/deep.cfg" and
    // a normalised result would fail here.
    EXPECT_EQ(run({"./deep.cfg"}, dir_ / "sub")->command,
              CliCommand{CliCommand::ConfigurableCfg{dir_ / "sub/./deep.cfg"}});
    // The process's own directory plays no part.
    auto other = run({"unit.dff"}, dir_ / "sub");
    // unit.dff exists in the fixture's root but not in "sub", so the failure proves that the given
    // directory was used.
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text, conversion_text("File does not exist: " + (dir_ / "sub/unit.dff").string()));
}

TEST_F(Convert, FileErrors) {
    const std::string d = dir_.string();
    EXPECT_EQ(error_text({"missing.dff"}), conversion_text("File does not exist: " + d + "/missing.dff"));
    // The path exists, yet a directory gets the same text as a missing file. The dangling link
    // below does too, because the check follows links.
    EXPECT_EQ(error_text({"sub/dir.dff"}), conversion_text("File does not exist: " + d + "/sub/dir.dff"));
    EXPECT_EQ(error_text({"dangling.dff"}), conversion_text("File does not exist: " + d + "/dangling.dff"));
    // A pipe is no file to read.
    EXPECT_EQ(error_text({"pipe.cfg"}), conversion_text("File does not exist: " + d + "/pipe.cfg"));
    // The file is resolved first: its error wins over the connection's.
    EXPECT_EQ(error_text({"dff", "missing.dff", "--baud", "9600", "--vadu-addr", "0:1"}),
              conversion_text("File does not exist: " + d + "/missing.dff"));
    EXPECT_EQ(error_text({"velmora-configurator", "gone.scp", "--baud", "1"}),
              conversion_text("File does not exist: " + d + "/gone.scp"));
    // Bytes that are no text show as U+FFFD.
    auto bad = resolve_existing_file("x\xff.dff", "/nonexistent");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "File does not exist: /nonexistent/x\xef\xbf\xbd.dff");
    // An absolute path is returned unchanged although the working directory does not exist.
    EXPECT_EQ(*resolve_existing_file(dir_ / "a.cfg", "/nonexistent"), dir_ / "a.cfg");
}

// The baud rate alone satisfies the connection group in the grammar, so these lines parse and fail
// only when converted. The files named exist, which lets the conversion get as far as the
// connection. velmora-configurator gives the same text, although it takes no unit.
TEST_F(Convert, ConnectionWithOnlyABaudRate) {
    const std::string text = conversion_text("net missing in UnitConnectionArgs");
    EXPECT_EQ(error_text({"dff", "unit.dff", "--vadu-addr", "00:01", "--baud", "9600"}), text);
    EXPECT_EQ(error_text({"log", "--vadu-addr", "00:01", "--baud", "9600"}), text);
    EXPECT_EQ(error_text({"velmora-configurator", "--baud", "9600"}), text);
    EXPECT_EQ(error_text({"velmora-configurator", "--baud", "9600", "--extract"}), text);
}

TEST(UnitProps, AddressMapping) {
    // Builds a serial connection around the address. std::get throws if the result is another kind
    // of connection, which fails the test.
    auto serial = [](vadu::BusAddr a) {
        auto r = unit_props_from_args(UnitConnectionArgs{{std::nullopt, "S", std::nullopt}, a, false});
        return std::get<UnitConnectionProps::Serial>(r->value).vadu_unit;
    };
    EXPECT_EQ(serial(vadu::BusAddr::module(5, 7)), (desktop_ipc::VaduAddr{5, 7}));
    // {0, 0} comes from all_ungrouped, not from typing "0:0", which the parser reads as all() and
    // which therefore maps to {64, 0}.
    EXPECT_EQ(serial(vadu::BusAddr::all_ungrouped()), (desktop_ipc::VaduAddr{0, 0}));
    EXPECT_EQ(serial(vadu::BusAddr::all()), (desktop_ipc::VaduAddr{64, 0}));
    // Serial never consults central; net takes central or the module.
    auto net = unit_props_from_args(UnitConnectionArgs{{"10.0.0.1", std::nullopt, std::nullopt}, std::nullopt, true});
    EXPECT_EQ(*net, (UnitConnectionProps{UnitConnectionProps::Net{"10.0.0.1", VaduUnit::Central{}}}));
}

TEST(DebugForm, ThePairAsTheCliServerLogsIt) {
    struct Case {
        CliCommandPair pair;
        std::string want;
    };
    // Absent optionals print as None and present ones as Some(...), but a plain file or connection
    // has no wrapper. Quotes inside a path are escaped, as the "/a\"b.cfg" case shows.
    const Case cases[] = {
        {{CliCommand::Log{UnitConnectionProps::Net{"127.0.0.1", VaduUnit::Central{}}}, false},
         R"((Log { unit_con: Net { socket_addr: "127.0.0.1", vadu_unit: Central } }, false))"},
        {{CliCommand::Dev{}, true}, "(Dev, true)"},
        {{CliCommand::ConfigurableDff{"/data/unit.dff"}, false}, R"((ConfigurableDff("/data/unit.dff"), false))"},
        {{CliCommand::ConfigurableCfg{"/a\"b.cfg"}, false}, R"((ConfigurableCfg("/a\"b.cfg"), false))"},
        {{CliCommand::Dff{"/u.dff", UnitConnectionProps::Serial{"COM1", std::nullopt, {0, 1}}}, false},
         R"((Dff { file: "/u.dff", unit_con: Serial { serial_port: "COM1", baudrate: None, vadu_unit: VaduAddr { group: 0, station: 1 } } }, false))"},
        {{CliCommand::Cfg{"/c.cfg", UnitConnectionProps::Net{"h", VaduUnit::Module{{1, 2}}}}, false},
         R"((Cfg { file: "/c.cfg", unit_con: Net { socket_addr: "h", vadu_unit: Module(VaduAddr { group: 1, station: 2 }) } }, false))"},
        {{CliCommand::VelmoraConfigurator{}, false},
         "(VelmoraConfigurator { scp_file: None, vadu_con: None, extract: false }, false)"},
        {{CliCommand::VelmoraConfigurator{"/p.scp", VaduConnectionProps::Net{"h"}, true}, false},
         R"((VelmoraConfigurator { scp_file: Some("/p.scp"), vadu_con: Some(Net { socket_addr: "h" }), extract: true }, false))"},
        {{CliCommand::ModbusHelper{}, false}, "(ModbusHelper, false)"},
        {{CliCommand::ListWindows{}, true}, "(ListWindows, true)"},
        {{CliCommand::CloseWindow{"7"}, false}, R"((CloseWindow("7"), false))"},
        {{CliCommand::StartServer{}, false}, "(StartServer, false)"},
        {{CliCommand::StopServer{}, false}, "(StopServer, false)"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt_cli_command_pair(c.pair), c.want);
}

}  // namespace
}  // namespace desktop_cli
