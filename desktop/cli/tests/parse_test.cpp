// The grammar: accepted and rejected command lines, level by level, read as CLI-server lines
// (program name "vadu-studio") unless a case is about the program name.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop_cli/cli.hpp"

namespace desktop_cli {
namespace {

using vadu::BusAddr;
using K = ParseErrorKind;

// Feeds lists of words to the parser and compares the records or errors that come back. The parse
// helper puts the program name in front and takes the CLI-server entry; accepted lines are
// compared with records built by subcommand and con, rejected ones go through expect_rejected. The
// tests move from the top level through window and server to the connection options and file
// extensions, then to invalid text, program names and parallel parsing. Since parse copies its
// words, a case can still be shown in a failure message afterwards.
errors::Result<Cli, ParseError> parse(const std::vector<std::string>& words) {
    std::vector<std::string> args{"vadu-studio"};
    args.insert(args.end(), words.begin(), words.end());
    return parse_cli_server_args(std::move(args));
}

// Without a line feed find gives npos, and substr then returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The brackets keep an empty command line visible in a failure message, as "[]".
std::string show(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return "[" + out + "]";
}

// Holds what differs between rejected lines. What they share, the exit code and the closing hint,
// is checked in expect_rejected.
struct Rejected {
    std::vector<std::string> words;
    K kind;
    std::string first;  // the first line of the rendered text
};

// Runs a table of lines that must fail. A line that is accepted ends this helper at the ASSERT and
// skips the rest of its table, but the calling test goes on.
void expect_rejected(const std::vector<Rejected>& cases) {
    for (const Rejected& c : cases) {
        auto r = parse(c.words);
        ASSERT_FALSE(r) << show(c.words);
        EXPECT_EQ(r.error().kind, c.kind) << show(c.words) << "\n" << r.error().text;
        EXPECT_EQ(first_line(r.error().text), c.first) << show(c.words);
        // Rejected lines exit with 2, whereas requested help and version texts exit with 0.
        EXPECT_EQ(r.error().exit_code(), 2);
        EXPECT_TRUE(r.error().text.ends_with("\nFor more information, try '--help'.\n")) << r.error().text;
    }
}

// Leaves the file empty, since a file and a subcommand exclude each other on the command line.
Cli subcommand(CliSubcommand sub, bool allow = false) { return Cli{allow, std::nullopt, std::move(sub)}; }

TEST(CliTopLevel, FileOrSubcommand) {
    struct Case {
        std::vector<std::string> words;
        Cli want;
    };
    // The flag is accepted before or after the file and at both levels around a subcommand. The
    // "--" ends the options, which lets "-odd.cfg" be a file in spite of its dash.
    const Case cases[] = {
        {{"plan.scp"}, Cli{false, "plan.scp", std::nullopt}},
        {{"--allow-unreleased", "unit.dff"}, Cli{true, "unit.dff", std::nullopt}},
        {{"unit.dff", "--allow-unreleased"}, Cli{true, "unit.dff", std::nullopt}},
        {{"--", "-odd.cfg"}, Cli{false, "-odd.cfg", std::nullopt}},
        {{"dev", "--allow-unreleased"}, subcommand({CliSubcommand::Dev{}}, true)},
        {{"modbus-helper"}, subcommand({CliSubcommand::ModbusHelper{}})},
        {{"window", "list", "--allow-unreleased"},
         subcommand({CliSubcommand::Window{{WindowSubcommand::List{}}}}, true)},
        {{"window", "--allow-unreleased", "close", "w"},
         subcommand({CliSubcommand::Window{{WindowSubcommand::Close{"w"}}}}, true)},
    };
    for (const Case& c : cases) {
        auto r = parse(c.words);
        ASSERT_TRUE(r) << show(c.words) << "\n" << r.error().text;
        EXPECT_EQ(*r, c.want) << show(c.words);
    }
    const std::string file_ext = "Invalid file extension. Only .dff, .cfg and .scp files are allowed.";
    // Position and spelling decide how a word is read. After "--allow-unreleased" the word "dev"
    // is taken as the file and fails on its extension; after a file a further word counts as a
    // subcommand, so "a.dff b.dff" is a conflict. "Window" and "Dev" are no names because of their
    // capitals and fall to the file argument. The version flags exist on the top level but not
    // below it, so "dev -V" is unknown.
    expect_rejected({
        {{}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
        {{"--allow-unreleased"},
         K::MissingRequiredArgument,
         "error: the following required arguments were not provided:"},
        {{"--allow-unreleased", "dev"}, K::InvalidValue, "error: invalid value 'dev' for '<FILE>': " + file_ext},
        {{"notes.txt"}, K::InvalidValue, "error: invalid value 'notes.txt' for '<FILE>': " + file_ext},
        {{"unit.dff", "dev"}, K::SubcommandConflict, "error: the subcommand 'dev' cannot be used with '<FILE>'"},
        {{"a.dff", "b.dff"}, K::SubcommandConflict, "error: the subcommand 'b.dff' cannot be used with '<FILE>'"},
        {{"Window", "list"}, K::InvalidValue, "error: invalid value 'Window' for '<FILE>': " + file_ext},
        {{"Dev"}, K::InvalidValue, "error: invalid value 'Dev' for '<FILE>': " + file_ext},
        {{"--allow-unreleased", "--allow-unreleased", "a.dff"},
         K::ArgumentConflict,
         "error: the argument '--allow-unreleased' cannot be used multiple times"},
        {{"window", "--version"}, K::UnknownArgument, "error: unexpected argument '--version' found"},
        {{"dev", "-V"}, K::UnknownArgument, "error: unexpected argument '-V' found"},
        {{"dev", "extra"}, K::UnknownArgument, "error: unexpected argument 'extra' found"},
        {{"dev", "--net", "x"}, K::UnknownArgument, "error: unexpected argument '--net' found"},
        {{"modbus-helper", "x.dff"}, K::UnknownArgument, "error: unexpected argument 'x.dff' found"},
        {{"-x"}, K::UnknownArgument, "error: unexpected argument '-x' found"},
        {{"--help=1"}, K::TooManyValues, "error: unexpected value '1' for '--help' found; no more were expected"},
        {{"help", "bogus"}, K::InvalidSubcommand, "error: unrecognized subcommand 'bogus'"},
    });
}

TEST(CliTopLevel, MissingFileListsTheArgumentAndShowsBothUsageLines) {
    // An empty line lacks the file, yet the usage also offers the subcommand form, which would
    // have lifted that requirement.
    auto r = parse({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "error: the following required arguments were not provided:\n"
              "  <FILE>\n"
              "\n"
              "Usage: vadu-studio <FILE>\n"
              "       vadu-studio <COMMAND>\n"
              "\n"
              "For more information, try '--help'.\n");
}

TEST(CliTopLevel, HelpAndVersionAreDisplaysEndingTheScanWhereTheyStand) {
    // Help and version come back through the error side of the result. An accepted line yields a
    // default ParseError, so the comparisons below fail without reading an absent error.
    auto help = [](const std::vector<std::string>& words) {
        auto r = parse(words);
        EXPECT_FALSE(r) << show(words);
        return r ? ParseError{} : r.error();
    };
    const ParseError top = help({"--help"});
    EXPECT_EQ(top.kind, K::DisplayHelp);
    EXPECT_TRUE(top.is_display());
    EXPECT_EQ(top.exit_code(), 0);
    // A display is printed as it is, with no "error:" in front and no hint behind.
    EXPECT_EQ(top.text, top.message);
    // Four ways to the same text. A file read before the flag changes nothing, and in the cluster
    // "-hV" the h ends the scan before V is reached.
    for (auto words : std::vector<std::vector<std::string>>{{"-h"}, {"help"}, {"unit.dff", "--help"}, {"-hV"}})
        EXPECT_EQ(help(words), top) << show(words);

    const ParseError version = help({"--version"});
    EXPECT_EQ(version.kind, K::DisplayVersion);
    EXPECT_EQ(version.text, "vadu-studio 1.21.0\n");
    EXPECT_EQ(version.exit_code(), 0);
    EXPECT_EQ(help({"-V"}), version);

    // The help subcommand and the help flag of a level give the same text.
    EXPECT_EQ(help({"help", "window"}).text, help({"window", "--help"}).text);
    EXPECT_EQ(help({"help", "window", "close"}).text, help({"window", "close", "-h"}).text);
    // The help word also works inside a level, where it looks up the names of that level.
    EXPECT_EQ(help({"window", "help", "close"}).text, help({"window", "close", "-h"}).text);
    // The missing file and unit of "dff" do not matter here: help is shown before required
    // arguments are checked.
    EXPECT_EQ(help({"help", "dff"}).text, help({"dff", "--net", "x", "--help"}).text);
    // Left to right: an error before the help flag wins, the help flag wins over one after it.
    EXPECT_EQ(help({"dff", "--bogus", "-h"}).kind, K::UnknownArgument);
    // Same words as in the line above, in the other order. The scan stops at "-h" and does not
    // reach the unknown option.
    EXPECT_EQ(help({"dff", "-h", "--bogus"}).kind, K::DisplayHelp);
    EXPECT_EQ(help({"log", "--net", "-h"}).kind, K::MissingValue);  // "-h" is not taken as a value
}

TEST(CliTopLevel, WindowOrServerAloneShowTheirHelpAsAnError) {
    for (std::string level : {"window", "server"}) {
        auto alone = parse({level});
        ASSERT_FALSE(alone);
        // The text is that of the help, but the kind marks a failure: is_display() is false and
        // the exit code is 2, so a caller can tell it from help that was asked for.
        EXPECT_EQ(alone.error().kind, K::DisplayHelpOnMissingArgumentOrSubcommand);
        EXPECT_FALSE(alone.error().is_display());
        EXPECT_EQ(alone.error().exit_code(), 2);
        auto help = parse({level, "--help"});
        ASSERT_FALSE(help);
        EXPECT_EQ(alone.error().text, help.error().text);
    }
    // With the flag the level is no longer empty, so the help does not step in and the missing
    // subcommand is reported by itself, with the choices listed.
    auto flag_only = parse({"window", "--allow-unreleased"});
    ASSERT_FALSE(flag_only);
    EXPECT_EQ(flag_only.error().kind, K::MissingSubcommand);
    EXPECT_EQ(flag_only.error().text,
              "error: 'vadu-studio window' requires a subcommand but one was not provided\n"
              "  [subcommands: list, close, help]\n"
              "\n"
              "Usage: vadu-studio window <COMMAND>\n"
              "\n"
              "For more information, try '--help'.\n");
}

TEST(CliWindowAndServer, NestedSubcommands) {
    struct Case {
        std::vector<std::string> words;
        CliSubcommand want;
    };
    // Window ids are free text, so "3" and "main" both pass. "-7" would look like an option, and
    // the "--" before it makes it a value.
    const Case cases[] = {
        {{"window", "list"}, {CliSubcommand::Window{{WindowSubcommand::List{}}}}},
        {{"window", "close", "3"}, {CliSubcommand::Window{{WindowSubcommand::Close{"3"}}}}},
        {{"window", "close", "main"}, {CliSubcommand::Window{{WindowSubcommand::Close{"main"}}}}},
        {{"window", "close", "--", "-7"}, {CliSubcommand::Window{{WindowSubcommand::Close{"-7"}}}}},
        {{"server", "start"}, {CliSubcommand::Server{{ServerSubcommand::Start{}}}}},
        {{"server", "stop"}, {CliSubcommand::Server{{ServerSubcommand::Stop{}}}}},
    };
    for (const Case& c : cases) {
        auto r = parse(c.words);
        ASSERT_TRUE(r) << show(c.words) << "\n" << r.error().text;
        EXPECT_EQ(r->subcommand, c.want) << show(c.words);
        // Window and server lines must leave the top-level file unset.
        EXPECT_FALSE(r->file);
    }
    // A wrongly capitalised name is an unrecognized subcommand here. These levels have no
    // positional of their own to take the word, unlike the top level, where "Window" was read as a
    // file.
    expect_rejected({
        {{"window", "close"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
        {{"window", "list", "extra"}, K::UnknownArgument, "error: unexpected argument 'extra' found"},
        {{"window", "close", "1", "2"}, K::UnknownArgument, "error: unexpected argument '2' found"},
        {{"window", "List"}, K::InvalidSubcommand, "error: unrecognized subcommand 'List'"},
        {{"server", "Start"}, K::InvalidSubcommand, "error: unrecognized subcommand 'Start'"},
        {{"server", "start", "now"}, K::UnknownArgument, "error: unexpected argument 'now' found"},
        {{"server", "stop", "--net", "x"}, K::UnknownArgument, "error: unexpected argument '--net' found"},
    });
    auto close = parse({"window", "close"});
    ASSERT_FALSE(close);
    // Searches for the listed item and the usage as one piece, which also fixes the blank line
    // between them and the full path "window close" in the usage.
    EXPECT_NE(close.error().text.find("\n  <WIN_ID>\n\nUsage: vadu-studio window close <WIN_ID>\n"), std::string::npos)
        << close.error().text;
}

// Builds the connection record in the order net, serial, baud; nullopt marks an option that was
// not typed.
VaduConnectionArgs con(std::optional<std::string> net, std::optional<std::string> serial,
                       std::optional<std::uint16_t> baud) {
    return {std::move(net), std::move(serial), baud};
}

TEST(CliConnectionArgs, TheConnectionGroupAlone) {
    using V = CliSubcommand::VelmoraConfigurator;
    struct Case {
        std::vector<std::string> words;
        V want;
    };
    // With no option at all the connection itself is absent, whereas "--baud 9600" alone yields a
    // connection holding just the rate. The rate is also enough for "--extract". The forms
    // "--baud=9600" and "--baud 9600" read alike.
    const Case cases[] = {
        {{}, V{}},
        {{"plan.scp"}, V{"plan.scp", std::nullopt, false}},
        {{"--net", "10.0.0.1"}, V{std::nullopt, con("10.0.0.1", std::nullopt, std::nullopt), false}},
        {{"--serial", "COM1"}, V{std::nullopt, con(std::nullopt, "COM1", std::nullopt), false}},
        {{"--serial=COM1", "--baud=9600"}, V{std::nullopt, con(std::nullopt, "COM1", 9600), false}},
        {{"--baud", "9600"}, V{std::nullopt, con(std::nullopt, std::nullopt, 9600), false}},
        {{"--extract", "--baud", "9600"}, V{std::nullopt, con(std::nullopt, std::nullopt, 9600), true}},
        {{"--net", "x", "--extract"}, V{std::nullopt, con("x", std::nullopt, std::nullopt), true}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"velmora-configurator"};
        // The case's words follow the subcommand, because options of this level are unknown before
        // it.
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto r = parse(words);
        ASSERT_TRUE(r) << show(words) << "\n" << r.error().text;
        EXPECT_EQ(r->subcommand, CliSubcommand{c.want}) << show(words);
    }
    // A missing group is listed as one item with its members as alternatives, in the order in
    // which they were registered.
    const std::string group = "  <--net <IP_AND_PORT>|--serial <PORT_NAME>|--baud <BAUDRATE>>\n";
    auto missing_group = parse({"velmora-configurator", "--extract"});
    ASSERT_FALSE(missing_group);
    EXPECT_NE(missing_group.error().text.find(group), std::string::npos) << missing_group.error().text;
    // Conflicts are reported before missing arguments: "plan.scp --extract" also lacks a
    // connection, but the message is about the file. Where one side alone declares the conflict,
    // that side is named first, whatever the typing order. So "--net x --baud 1" complains about
    // '--baud', and "plan.scp --extract" about '--extract'.
    expect_rejected({
        {{"velmora-configurator", "--extract"},
         K::MissingRequiredArgument,
         "error: the following required arguments were not provided:"},
        {{"velmora-configurator", "plan.scp", "--extract", "--net", "x"},
         K::ArgumentConflict,
         "error: the argument '--extract' cannot be used with '[SCP_FILE]'"},
        {{"velmora-configurator", "plan.scp", "--extract"},
         K::ArgumentConflict,
         "error: the argument '--extract' cannot be used with '[SCP_FILE]'"},
        {{"velmora-configurator", "--net", "x", "--serial", "y"},
         K::ArgumentConflict,
         "error: the argument '--net <IP_AND_PORT>' cannot be used with '--serial <PORT_NAME>'"},
        {{"velmora-configurator", "--net", "x", "--baud", "1"},
         K::ArgumentConflict,
         "error: the argument '--baud <BAUDRATE>' cannot be used with '--net <IP_AND_PORT>'"},
        {{"velmora-configurator", "--vadu-addr", "0:1"},
         K::UnknownArgument,
         "error: unexpected argument '--vadu-addr' found"},
        {{"velmora-configurator", "a.scp", "b.scp"}, K::UnknownArgument, "error: unexpected argument 'b.scp' found"},
    });
}

TEST(CliConnectionArgs, TheUnitGroup) {
    struct Case {
        std::vector<std::string> words;
        UnitConnectionArgs want;
    };
    // 63:63 and 0:1 are module addresses, while "0:0" and "64:0" both mean all(). The rates 0 and
    // 65535 are the two ends of the accepted range.
    const Case cases[] = {
        {{"--central", "--net", "192.168.0.234:1024"},
         {con("192.168.0.234:1024", std::nullopt, std::nullopt), std::nullopt, true}},
        {{"--vadu-addr", "00:01", "--net", "x"}, {con("x", std::nullopt, std::nullopt), BusAddr::module(0, 1), false}},
        {{"--vadu-addr", "63:63", "--serial", "COM1"},
         {con(std::nullopt, "COM1", std::nullopt), BusAddr::module(63, 63), false}},
        {{"--serial", "COM1", "--baud", "0", "--vadu-addr", "0:0"},
         {con(std::nullopt, "COM1", 0), BusAddr::all(), false}},
        {{"--vadu-addr=64:0", "--baud=65535", "--serial=S"}, {con(std::nullopt, "S", 65535), BusAddr::all(), false}},
        // Passes the parser; the conversion refuses it.
        {{"--vadu-addr", "00:01", "--baud", "9600"},
         {con(std::nullopt, std::nullopt, 9600), BusAddr::module(0, 1), false}},
    };
    for (const Case& c : cases) {
        // "log" takes the unit group and no file, so these cases depend on the connection options
        // alone.
        std::vector<std::string> words{"log"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto r = parse(words);
        ASSERT_TRUE(r) << show(words) << "\n" << r.error().text;
        EXPECT_EQ(r->subcommand, CliSubcommand{CliSubcommand::Log{c.want}}) << show(words);
    }
    const std::string missing = "error: the following required arguments were not provided:";
    // Three rules meet here. A conflict wins over a missing argument: "--central --serial COM1"
    // lacks net but is reported as a conflict. Repeating an option is a conflict with itself, even
    // for a flag that carries no value. And "--net" at the end of the line lacks its value, while
    // "--central=yes" has one too many.
    expect_rejected({
        {{"log"}, K::MissingRequiredArgument, missing},
        {{"log", "--net", "x"}, K::MissingRequiredArgument, missing},
        {{"log", "--vadu-addr", "0:1", "--central", "--net", "x"},
         K::ArgumentConflict,
         "error: the argument '--vadu-addr <VADU_ADDR>' cannot be used with '--central'"},
        {{"log", "--vadu-addr", "0:1"}, K::MissingRequiredArgument, missing},
        {{"log", "--central"}, K::MissingRequiredArgument, missing},
        {{"log", "--central", "--serial", "COM1"},
         K::ArgumentConflict,
         "error: the argument '--central' cannot be used with '--serial <PORT_NAME>'"},
        {{"log", "--central", "--net", "x", "--baud", "1"},
         K::ArgumentConflict,
         "error: the argument '--baud <BAUDRATE>' cannot be used with '--net <IP_AND_PORT>'"},
        {{"log", "--vadu-addr", "0:1", "--net", "x", "--serial", "y"},
         K::ArgumentConflict,
         "error: the argument '--net <IP_AND_PORT>' cannot be used with '--serial <PORT_NAME>'"},
        {{"log", "--net", "a", "--net", "b"},
         K::ArgumentConflict,
         "error: the argument '--net <IP_AND_PORT>' cannot be used multiple times"},
        {{"log", "--central", "--net", "a", "--central"},
         K::ArgumentConflict,
         "error: the argument '--central' cannot be used multiple times"},
        {{"log", "--central", "--net"},
         K::MissingValue,
         "error: a value is required for '--net <IP_AND_PORT>' but none was supplied"},
        {{"log", "--central=yes", "--net", "x"},
         K::TooManyValues,
         "error: unexpected value 'yes' for '--central' found; no more were expected"},
    });
    // Which items the missing-arguments message lists.
    struct Missing {
        std::vector<std::string> words;
        std::string items;
    };
    // A requirement counts once the argument that makes it is present. "log" alone therefore lists
    // the unit choice but not the connection, which is asked for after "--vadu-addr" or
    // "--central" was given. With "--central" the item is net by itself, since serial and baud
    // would not do.
    const Missing lists[] = {
        {{"log"}, "  <--vadu-addr <VADU_ADDR>|--central>\n"},
        {{"dff"}, "  <DFF_FILE>\n  <--vadu-addr <VADU_ADDR>|--central>\n"},
        {{"log", "--central"}, "  --net <IP_AND_PORT>\n"},
        {{"log", "--vadu-addr", "0:1"}, "  <--net <IP_AND_PORT>|--serial <PORT_NAME>|--baud <BAUDRATE>>\n"},
    };
    for (const Missing& m : lists) {
        auto r = parse(m.words);
        ASSERT_FALSE(r);
        // Anchored at both ends, from "not provided:" to "Usage:", so an extra or missing item in
        // the list makes the search fail.
        EXPECT_NE(r.error().text.find("not provided:\n" + m.items + "\nUsage: vadu-studio " + m.words[0]),
                  std::string::npos)
            << r.error().text;
    }
}

TEST(CliConnectionArgs, ValueParsersOfBaudAndAddress) {
    // Returns a word instead of failing when the line is accepted, so the mismatch shows up in the
    // caller's comparison together with the expected text. The lines lack nothing but a valid
    // value.
    auto value_error = [](std::string option, std::string value) {
        auto r = parse({"log", "--net", "x", option, value});
        if (r) return std::string("accepted");
        EXPECT_EQ(r.error().kind, K::InvalidValue);
        // Invalid values carry no usage.
        EXPECT_EQ(r.error().text.find("Usage:"), std::string::npos);
        return first_line(r.error().text);
    };
    // 64 is valid as a group just with station 0: "64:0" is accepted in the unit table above,
    // "64:1" is out of range.
    EXPECT_EQ(value_error("--vadu-addr", "64:1"),
              "error: invalid value '64:1' for '--vadu-addr <VADU_ADDR>': Address segment out of range");
    EXPECT_EQ(value_error("--vadu-addr", "0:64"),
              "error: invalid value '0:64' for '--vadu-addr <VADU_ADDR>': Address segment out of range");
    // These get the text for unreadable addresses. "256:0" belongs here and not with the range
    // errors that "0:64" gets, and the blank in "0: 1" is not skipped. The empty word still counts
    // as a value, so it is invalid and not missing.
    for (std::string bad : {"256:0", "1:2:3", "", "0: 1"})
        EXPECT_EQ(value_error("--vadu-addr", bad),
                  "error: invalid value '" + bad + "' for '--vadu-addr <VADU_ADDR>': Unable to parse the VADU address");

    // Uses serial, because a rate together with net would be a conflict. The "=" form keeps the
    // value in the same word, so an empty one can be passed as "--baud=".
    auto baud_error = [](std::string value) {
        auto r = parse({"log", "--serial", "S", "--vadu-addr", "0:1", "--baud=" + value});
        return r ? std::string("accepted") : first_line(r.error().text);
    };
    EXPECT_EQ(baud_error("65535"), "accepted");
    EXPECT_EQ(baud_error("0"), "accepted");
    // One above the limit: the error names the range, while "96k" and the empty value below get
    // the general integer texts.
    EXPECT_EQ(baud_error("65536"), "error: invalid value '65536' for '--baud <BAUDRATE>': 65536 is not in 0..=65535");
    EXPECT_EQ(baud_error("96k"), "error: invalid value '96k' for '--baud <BAUDRATE>': invalid digit found in string");
    EXPECT_EQ(baud_error(""),
              "error: invalid value '' for '--baud <BAUDRATE>': cannot parse integer from empty string");
}

TEST(CliFileArgs, ExtensionTable) {
    const std::string any = "Invalid file extension. Only .dff, .cfg and .scp files are allowed.";
    struct Case {
        std::vector<std::string> prefix;  // the words before the file
        std::string file;
        std::string reason;  // empty: accepted
        std::string shown;   // the argument as the message shows it
    };
    // The extension is that of the last path component, without regard to ASCII case. A name that
    // merely starts with a dot, like ".cfg", has none, but "..cfg" has one after its second dot. A
    // trailing "/" or "/." is ignored, while "/.." names the parent and has no extension. A
    // trailing blank belongs to the extension and spoils it. "missing.dff" passes because the
    // parser does not look at the disk.
    const Case cases[] = {
        {{}, "report.CFG", "", ""},
        {{}, "report.Cfg", "", ""},
        {{"cfg"}, "report.CFG", "", ""},
        {{"dff"}, "REPORT.DFF", "", ""},
        {{"velmora-configurator"}, "a.tar.scp", "", ""},
        {{"velmora-configurator"}, "a.scp.bak", "Invalid file extension. Only .scp files are allowed.", "[SCP_FILE]"},
        {{}, ".cfg", any, "<FILE>"},
        {{}, "..cfg", "", ""},
        {{}, "notes", any, "<FILE>"},
        {{}, "notes.", any, "<FILE>"},
        {{}, "", any, "<FILE>"},
        {{"dff"}, "/data/unit.dff/", "", ""},
        {{"dff"}, "/data/unit.dff/.", "", ""},
        {{"dff"}, "/data.dff/unit", "Invalid file extension. Only .dff files are allowed.", "<DFF_FILE>"},
        {{"dff"}, "/data/..", "Invalid file extension. Only .dff files are allowed.", "<DFF_FILE>"},
        {{"cfg"}, "unit.cfg ", "Invalid file extension. Only .cfg files are allowed.", "<CFG_FILE>"},
        {{"cfg"},
         "unit.\xef\xbd\x83\xef\xbd\x86\xef\xbd\x87",
         "Invalid file extension. Only .cfg files are allowed.",
         "<CFG_FILE>"},
        {{"dff"}, "project.scp", "Invalid file extension. Only .dff files are allowed.", "<DFF_FILE>"},
        {{"cfg"}, "unit.dff", "Invalid file extension. Only .cfg files are allowed.", "<CFG_FILE>"},
        {{"dff"}, "missing.dff", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.prefix;
        words.push_back(c.file);
        // "dff" and "cfg" also require a unit, and without one they would fail for that reason.
        // The test for an empty prefix must come first, since prefix[0] does not exist for the
        // top-level cases.
        if (!c.prefix.empty() && c.prefix[0] != "velmora-configurator")
            words.insert(words.end(), {"--net", "x", "--central"});
        auto r = parse(words);
        if (c.reason.empty()) {
            ASSERT_TRUE(r) << show(words) << "\n" << r.error().text;
            // An accepted line has no error text to compare, so the case ends here.
            continue;
        }
        ASSERT_FALSE(r) << show(words);
        // The message repeats the value exactly as typed, including the trailing blank of
        // "unit.cfg ".
        EXPECT_EQ(first_line(r.error().text),
                  "error: invalid value '" + c.file + "' for '" + c.shown + "': " + c.reason);
    }
    // Paths come out as typed: relative stays relative.
    auto rel = parse({"velmora-configurator", "sub/unit.scp"});
    ASSERT_TRUE(rel);
    // std::get throws if the line became another subcommand, so this checks the kind along with
    // the path.
    EXPECT_EQ(std::get<CliSubcommand::VelmoraConfigurator>(rel->subcommand->value).file,
              std::filesystem::path("sub/unit.scp"));
}

TEST(CliFileArgs, HasExtension) {
    struct Case {
        std::string path;
        std::string ext;
        bool want;
    };
    // "a." has an extension that is empty, "a" has none, and the two differ when the empty
    // extension is asked for. Case is ignored in the path and in the wanted extension, but for
    // ASCII letters alone, as the last row shows. An extension has to match in full: neither
    // "dffx" nor "df" counts as "dff".
    const Case cases[] = {
        {"a.dff", "dff", true},
        {"a.DfF", "dff", true},
        {"a.dff", "DFF", true},
        {"a.tar.cfg", "cfg", true},
        {"a.cfg.bak", "cfg", false},
        {".cfg", "cfg", false},
        {"..cfg", "cfg", true},
        {"x/.cfg", "cfg", false},
        {"a.", "", true},
        {"a", "", false},
        {"", "dff", false},
        {"/", "dff", false},
        {"a.dff/", "dff", true},
        {"a.dff//./", "dff", true},
        {"a.dff/..", "dff", false},
        {"a.dff/b", "dff", false},
        {"a.dffx", "dff", false},
        {"a.df", "dff", false},
        {"a.\xc3\x84", "\xc3\xa4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_extension(c.path, c.ext), c.want) << c.path << " / " << c.ext;
}

TEST(CliText, InvalidUtf8IsRefusedWithTheUsageOfTheDeclaringLevel) {
    const std::string bad = "unit\xff.dff";
    struct Case {
        std::vector<std::string> words;
        std::string usage;
    };
    // Each line has one word that is not valid UTF-8, as a file, an option's value, a window id or
    // an option's name. The usage is that of the level where the word stands, so "window close"
    // gives its own line and not that of "window".
    const Case cases[] = {
        {{bad}, "Usage: vadu-studio <FILE>\n       vadu-studio <COMMAND>\n"},
        {{"dff", bad, "--net", "x", "--central"}, "Usage: vadu-studio dff [OPTIONS] <DFF_FILE>\n"},
        {{"log", "--central", "--net", "10.0.0.\xc0"}, "Usage: vadu-studio log [OPTIONS]\n"},
        {{"window", "close", "\xed\xa0\x80"}, "Usage: vadu-studio window close <WIN_ID>\n"},
        {{"dev", "--\xfe"}, "Usage: vadu-studio dev\n"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.words);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, K::InvalidUtf8);
        // Compares the whole text. The offending bytes are not repeated in it, so the message
        // itself stays valid UTF-8.
        EXPECT_EQ(r.error().text, "error: invalid UTF-8 was detected in one or more arguments\n\n" + c.usage +
                                      "\nFor more information, try '--help'.\n");
    }
}

TEST(CliEntries, ProgramNameComesFromTheFirstArgumentOfTheInstanceRoad) {
    // Cuts out the first usage line, or returns the whole text if there is none, which makes a
    // mismatch readable. The surplus "x" in the calls below provokes an error that carries a
    // usage.
    auto usage_of = [](std::vector<std::string> args, bool cli_server = false) {
        auto r = cli_server ? parse_cli_server_args(std::move(args)) : parse_instance_args(std::move(args));
        EXPECT_FALSE(r);
        const std::string& t = r.error().text;
        const auto at = t.find("Usage: ");
        return at == std::string::npos ? t : t.substr(at, t.find('\n', at) - at);
    };
    EXPECT_EQ(usage_of({"/opt/tools/my-studio", "dev", "x"}), "Usage: my-studio dev");
    // A trailing slash is ignored, so the last named component, "bin", becomes the program name.
    EXPECT_EQ(usage_of({"relative/bin/", "window", "list", "x"}), "Usage: bin window list");
    // A name that is not valid UTF-8 falls back to "vadu-studio", as does the empty name below.
    EXPECT_EQ(usage_of({"/opt/\xff", "dev", "x"}), "Usage: vadu-studio dev");
    EXPECT_EQ(usage_of({"", "dev", "x"}), "Usage: vadu-studio dev");
    // The same arguments as in the first check, but the CLI-server entry disregards the first word
    // and keeps its fixed name.
    EXPECT_EQ(usage_of({"/opt/tools/my-studio", "dev", "x"}, true), "Usage: vadu-studio dev");
    // An empty list, and one with only the program, is an empty command line.
    for (auto args : std::vector<std::vector<std::string>>{{}, {"/usr/bin/vadu-studio"}}) {
        // Both lists reach the missing-file error, so a list without even a program name is
        // handled and does not fail earlier.
        auto r = parse_instance_args(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, K::MissingRequiredArgument);
        EXPECT_NE(r.error().text.find("Usage: vadu-studio <FILE>"), std::string::npos);
    }
    // The version text names the command, whatever the program is called.
    auto version = parse_instance_args({"/x/other", "-V"});
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().text, "vadu-studio 1.21.0\n");
}

TEST(CliEntries, RoadsParseAtTheSameTime) {
    // A mix of outcomes: accepted lines, help shown as an error, missing arguments and requested
    // help. Different paths through the parser therefore run side by side.
    const std::vector<std::vector<std::string>> lines = {
        {"dff", "a.dff", "--net", "x", "--vadu-addr", "1:2"}, {"server"}, {"log", "--central"}, {"-h"}, {"plan.scp"}};
    // The expected results come from a single thread before the others start. They are only read
    // afterwards, so the threads can share them without a lock.
    std::vector<std::string> want;
    for (const auto& l : lines) {
        auto r = parse(l);
        want.push_back(r ? "ok" : r.error().text);
    }
    std::vector<std::thread> threads;
    // Shared by the four threads, hence atomic. They count mismatches instead of asserting, and
    // the one check follows after the join.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 50 rounds over five lines make 1000 parses.
            for (int i = 0; i < 50; ++i)
                for (std::size_t k = 0; k < lines.size(); ++k) {
                    auto r = parse(lines[k]);
                    if ((r ? "ok" : r.error().text) != want[k]) ++mismatches;
                }
        });
    // The threads hold references to locals of this test, so they must end before the count is
    // read and before those locals go away. Destroying a std::thread that is still joinable would
    // terminate the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace desktop_cli
