// The definition of "vadu-studio", level by level, and the reading back into the records.
// Registration order is help order.

#include <initializer_list>

#include "desktop_cli/cli.hpp"
#include "engine.hpp"
#include "text/text.hpp"

namespace desktop_cli {
namespace {

using engine::Arg;
using engine::Command;
using engine::Error;
using engine::Group;
using engine::Matches;

// Describes the command line to the parser engine and turns the engine's matches back into typed
// records. The two halves mirror each other: a value registered under an id is taken out under the
// same id, with the type its parser stored. Cli::build_command registers the subcommands first,
// then the top-level flag and file, while Cli::read_from_matches descends through CliSubcommand
// into the nested and connection readers. Readers remove values from the matches as they go, and
// the first missing value or unknown name ends the read with an Error.
constexpr std::string_view kVersion = VADU_STUDIO_VERSION;
constexpr std::string_view kAbout = "A multipurpose VADU application";

// "Invalid file extension. Only .dff files are allowed." /
// "Invalid file extension. Only .dff, .cfg and .scp files are allowed."
std::string invalid_extension_error(std::initializer_list<std::string_view> extensions) {
    std::string list;
    std::size_t i = 0;
    for (std::string_view ext : extensions) {
        // The separator brings the dot of the extension that follows; the dot of the first one
        // comes from the return statement. For dff, cfg, scp the list grows as "dff", "dff, .cfg",
        // "dff, .cfg and .scp".
        if (i > 0) list += (i + 1 == extensions.size()) ? " and ." : ", .";
        list += ext;
        ++i;
    }
    return "Invalid file extension. Only ." + list + " files are allowed.";
}

// The value parser of a file argument: the text as a path, when its extension is one of a fixed,
// ordered list (lower case, without the dot). It keeps no state between calls.
class ExtensionValueParser {
public:
    // The views are copied into strings, so the parser may outlive the list it was built from. The
    // message is built once here and names the extensions in the order of allowed_.
    explicit ExtensionValueParser(std::initializer_list<std::string_view> extensions)
        : allowed_(extensions.begin(), extensions.end()), message_(invalid_extension_error(extensions)) {}

    // Judges the name alone and does not look at the disk, so a missing file passes here. On
    // success the any holds a std::filesystem::path, the type the readers must ask for.
    errors::Result<std::any, std::string> operator()(const std::string& text) const {
        std::filesystem::path path(text);
        for (const std::string& ext : allowed_)
            if (has_extension(path, ext)) return std::any(std::move(path));
        return errors::err(message_);
    }

private:
    std::vector<std::string> allowed_;
    std::string message_;
};

// Stores a std::uint16_t, which remove_one must name again when reading. "0" and "65535" are both
// accepted; no list of usual rates is applied.
errors::Result<std::any, std::string> parse_baud(const std::string& text) {
    auto r = text::parse_unsigned<std::uint16_t>(text);
    if (r) return std::any(*r);
    // Overflow gets its own text because the range helps there: "65536" gives "65536 is not in
    // 0..=65535". Other failures, such as an empty value or "96k", use the general integer texts.
    if (r.error() == text::IntError::PosOverflow) return errors::err(text + " is not in 0..=65535");
    return errors::err(std::string(text::int_error_text(r.error())));
}

errors::Result<std::any, std::string> parse_vadu_addr(const std::string& text) {
    auto r = vadu::parse_bus_addr(text);
    if (r) return std::any(*r);
    return errors::err(std::string(vadu::fmt_addr_parse_error(r.error())));
}

// Answers a reader that finds no value where it cannot go on without one. The text carries the id,
// not the option as typed, so "win_id" appears and not "<WIN_ID>".
Error guard_missing(std::string_view id) {
    return Error{ParseErrorKind::MissingRequiredArgument,
                 "the following required argument was not provided: " + std::string(id),
                 {},
                 true};
}
Error guard_no_subcommand() {
    return Error{ParseErrorKind::MissingSubcommand, "a subcommand is required but one was not provided", {}, true};
}
// Reached when a subcommand is registered but its reader has no branch for the name, so a new
// subcommand needs both.
Error guard_unknown_subcommand(std::string_view name) {
    return Error{
        ParseErrorKind::InvalidSubcommand, "the subcommand '" + std::string(name) + "' wasn't recognized", {}, true};
}

// The id is "file" on each level that takes a file, which lets the readers share one lookup. The
// value name is what tells the levels apart in usage and error texts.
Arg file_arg(std::string value_name, bool required, std::initializer_list<std::string_view> extensions,
             std::string help = {}) {
    return Arg{.id = "file",
               .kind = Arg::Kind::Positional,
               .value_name = std::move(value_name),
               .help = std::move(help),
               .required = required,
               .parser = ExtensionValueParser(extensions)};
}

}  // namespace

// --- Connection arguments. ------------------------------------------------------------------

void VaduConnectionArgs::register_args(Command& command) {
    // Other arguments and the velmora-configurator reader refer to this group by its name, so a
    // rename has to reach them too. One member is enough to make the group present, even baud
    // alone.
    command.group(Group{"VaduConnectionArgs", {"net", "serial", "baud"}});
    command.arg(Arg{.id = "net",
                    .kind = Arg::Kind::Option,
                    .long_name = "net",
                    .value_name = "IP_AND_PORT",
                    .help = "The VADUnet socket address (e.g. 192.168.0.234:1024) to connect to. The port is "
                            "optional. (default 1024)",
                    .conflicts_with = {"serial"}});
    // There is no parser, so the value stays a std::string and is read back as one. The conflict
    // with net is declared on both sides.
    command.arg(Arg{.id = "serial",
                    .kind = Arg::Kind::Option,
                    .long_name = "serial",
                    .value_name = "PORT_NAME",
                    .help = "The COM port/TTY to connect to (e.g. COM1)",
                    .conflicts_with = {"net"}});
    // Excludes net but does not ask for serial, so "--baud 9600" alone gets through the grammar
    // and is refused in the later conversion. The default named in the help is not filled in here:
    // an omitted rate stays empty.
    command.arg(Arg{.id = "baud",
                    .kind = Arg::Kind::Option,
                    .long_name = "baud",
                    .value_name = "BAUDRATE",
                    .help = "Baud rate, only for serial. Optional, default is 4800",
                    .conflicts_with = {"net"},
                    .parser = parse_baud});
}

// The three options may be absent, and each then reads as nullopt. Which combinations are allowed
// was settled by the conflicts at registration and is not checked again.
errors::Result<VaduConnectionArgs, Error> VaduConnectionArgs::read_from_matches(Matches& matches) {
    VaduConnectionArgs out;
    out.net = matches.remove_one<std::string>("net");
    out.serial = matches.remove_one<std::string>("serial");
    out.baud = matches.remove_one<std::uint16_t>("baud");
    return out;
}

void UnitConnectionArgs::register_args(Command& command) {
    command.group(Group{"UnitConnectionArgs", {}});
    VaduConnectionArgs::register_args(command);
    // Being required unless central is given, and conflicting with it, makes exactly one of the
    // two mandatory. The group requirement is met by net, serial or baud; "--vadu-addr 0:1" alone
    // is reported as lacking one of them.
    command.arg(Arg{.id = "vadu_addr",
                    .kind = Arg::Kind::Option,
                    .long_name = "vadu-addr",
                    .value_name = "VADU_ADDR",
                    .help = "The VADU address (e.g. 00:01) to connect to",
                    .required_unless = {"central"},
                    .conflicts_with = {"central"},
                    .requires_ids = {"VaduConnectionArgs"},
                    .parser = parse_vadu_addr});
    // Asks for net itself and not for the group, since the central unit is reached over the
    // network here. That also shuts out baud, which conflicts with net.
    command.arg(Arg{.id = "central",
                    .kind = Arg::Kind::Flag,
                    .long_name = "central",
                    .help = "Connect to the central unit",
                    .required_unless = {"vadu_addr"},
                    .conflicts_with = {"serial", "vadu_addr"},
                    .requires_ids = {"net"}});
}

errors::Result<UnitConnectionArgs, Error> UnitConnectionArgs::read_from_matches(Matches& matches) {
    auto connection = VaduConnectionArgs::read_from_matches(matches);
    if (!connection) return errors::err(connection.error());
    UnitConnectionArgs out;
    out.connection = std::move(*connection);
    // Stays empty when central was chosen; the grammar lets just one of the two through.
    out.vadu_addr = matches.remove_one<vadu::BusAddr>("vadu_addr");
    // A flag left off must still be present in the matches as false. Absence is treated as an
    // error, not as false.
    auto central = matches.remove_one<bool>("central");
    if (!central) return errors::err(guard_missing("central"));
    out.central = *central;
    return out;
}

// --- "window" and "server". -----------------------------------------------------------------

void WindowSubcommand::register_subcommands(Command& window) {
    Command list("list");
    list.about = "Lists the open windows";
    window.subcommand(std::move(list));
    Command close("close");
    close.group(Group{"Close", {"win_id"}});
    // The window id is kept as text, so "7" and "main" are equally acceptable.
    close.arg(Arg{.id = "win_id", .kind = Arg::Kind::Positional, .value_name = "WIN_ID", .required = true});
    close.about = "Close window with window-id: WIN_ID";
    window.subcommand(std::move(close));
}

errors::Result<WindowSubcommand, Error> WindowSubcommand::read_from_matches(Matches& matches) {
    auto sub = matches.remove_subcommand();
    if (!sub) return errors::err(guard_no_subcommand());
    // Refers into sub, which therefore has to live until the last comparison and the error text
    // are done.
    const std::string& name = sub->first;
    if (name == "close") {
        auto win_id = sub->second->remove_one<std::string>("win_id");
        if (!win_id) return errors::err(guard_missing("win_id"));
        return WindowSubcommand{Close{std::move(*win_id)}};
    }
    if (name == "list") return WindowSubcommand{List{}};
    return errors::err(guard_unknown_subcommand(name));
}

void ServerSubcommand::register_subcommands(Command& server) {
    Command start("start");
    start.about = "Starts a tcp server on 127.0.0.1:4546 for cli commmands";
    server.subcommand(std::move(start));
    Command stop("stop");
    stop.about = "Stops the tcp server for cli commands";
    server.subcommand(std::move(stop));
}

errors::Result<ServerSubcommand, Error> ServerSubcommand::read_from_matches(Matches& matches) {
    auto sub = matches.remove_subcommand();
    if (!sub) return errors::err(guard_no_subcommand());
    const std::string& name = sub->first;
    if (name == "stop") return ServerSubcommand{Stop{}};
    if (name == "start") return ServerSubcommand{Start{}};
    return errors::err(guard_unknown_subcommand(name));
}

// --- The eight subcommands. -----------------------------------------------------------------

namespace {
// Has to hold the same names as the registration below. A name left out here would make
// Cli::read_from_matches pass over that subcommand and return a record without it.
constexpr std::string_view kSubcommandNames[] = {"dev",           "dff", "cfg",    "velmora-configurator",
                                                 "modbus-helper", "log", "window", "server"};
}  // namespace

// Each level is completed before it is moved into its parent; settings made on the local object
// after the move would not reach the tree.
void CliSubcommand::register_subcommands(Command& command) {
    command.subcommand(Command("dev"));

    Command dff("dff");
    dff.arg(file_arg("DFF_FILE", true, {"dff"}));
    UnitConnectionArgs::register_args(dff);
    dff.about = "Opens a DFF window with the specified .dff-file connected to the specified unit";
    command.subcommand(std::move(dff));

    Command cfg("cfg");
    cfg.arg(file_arg("CFG_FILE", true, {"cfg"}));
    UnitConnectionArgs::register_args(cfg);
    cfg.about = "Opens a CFG/PLC transfer window for uploading the specified .cfg-file to the specified unit";
    command.subcommand(std::move(cfg));

    Command velmora("velmora-configurator");
    // The file is optional here, unlike in "dff" and "cfg", and its reader accepts its absence.
    velmora.arg(file_arg("SCP_FILE", false, {"scp"}));
    // Takes the bus connection without a unit, so "--vadu-addr" and "--central" are unknown on
    // this level.
    VaduConnectionArgs::register_args(velmora);
    // Extraction needs a connection and excludes a file: "--extract" alone lacks the group, and
    // "plan.scp --extract" is a conflict.
    velmora.arg(Arg{.id = "extract",
                    .kind = Arg::Kind::Flag,
                    .long_name = "extract",
                    .conflicts_with = {"file"},
                    .requires_ids = {"VaduConnectionArgs"}});
    velmora.about =
        "Opens Velmora Configurator, optionally with the specified .scp-file and optionally connected to the "
        "specified vadu bus";
    command.subcommand(std::move(velmora));

    Command modbus("modbus-helper");
    modbus.about = "Opens Modbus helper";
    command.subcommand(std::move(modbus));

    Command log("log");
    UnitConnectionArgs::register_args(log);
    log.about = "Opens log viewer";
    command.subcommand(std::move(log));

    Command window("window");
    WindowSubcommand::register_subcommands(window);
    window.group(Group{"Window", {}});
    // The two settings cover different lines. "window" alone shows the help, while "window
    // --allow-unreleased" is not empty and gets the error about the missing subcommand.
    window.subcommand_required = true;
    window.help_when_empty = true;
    command.subcommand(std::move(window));

    Command server("server");
    ServerSubcommand::register_subcommands(server);
    server.group(Group{"Server", {}});
    server.subcommand_required = true;
    server.help_when_empty = true;
    server.flatten_help = true;
    command.subcommand(std::move(server));
}

// Compares exactly, with upper and lower case distinct: "dev" is a name, "Dev" is not.
bool CliSubcommand::is_subcommand_name(std::string_view name) noexcept {
    for (std::string_view n : kSubcommandNames)
        if (n == name) return true;
    return false;
}

errors::Result<CliSubcommand, Error> CliSubcommand::read_from_matches(Matches& matches) {
    auto sub = matches.remove_subcommand();
    if (!sub) return errors::err(guard_no_subcommand());
    const std::string& name = sub->first;
    // The subcommand's own matches, owned by sub. Its arguments are read from here and not from
    // the parent.
    Matches& m = *sub->second;
    // Serves the records built from a file followed by a unit connection. V appears in no
    // parameter and cannot be deduced, so the calls below name it explicitly.
    auto with_file = [&]<class V>() -> errors::Result<CliSubcommand, Error> {
        auto file = m.remove_one<std::filesystem::path>("file");
        if (!file) return errors::err(guard_missing("file"));
        auto unit_con = UnitConnectionArgs::read_from_matches(m);
        if (!unit_con) return errors::err(unit_con.error());
        return CliSubcommand{V{std::move(*file), std::move(*unit_con)}};
    };
    if (name == "dev") return CliSubcommand{Dev{}};
    if (name == "dff") return with_file.template operator()<Dff>();
    if (name == "cfg") return with_file.template operator()<Cfg>();
    if (name == "velmora-configurator") {
        VelmoraConfigurator v;
        v.file = m.remove_one<std::filesystem::path>("file");
        // Without this test the record would hold a connection with three empty fields where no
        // connection was given, and later code could not tell the two apart.
        if (m.contains_id("VaduConnectionArgs")) {
            auto con = VaduConnectionArgs::read_from_matches(m);
            if (!con) return errors::err(con.error());
            v.vadu_con = std::move(*con);
        }
        auto extract = m.remove_one<bool>("extract");
        if (!extract) return errors::err(guard_missing("extract"));
        v.extract = *extract;
        return CliSubcommand{std::move(v)};
    }
    if (name == "modbus-helper") return CliSubcommand{ModbusHelper{}};
    if (name == "log") {
        auto unit_con = UnitConnectionArgs::read_from_matches(m);
        if (!unit_con) return errors::err(unit_con.error());
        return CliSubcommand{Log{std::move(*unit_con)}};
    }
    if (name == "window") {
        auto w = WindowSubcommand::read_from_matches(m);
        if (!w) return errors::err(w.error());
        return CliSubcommand{Window{std::move(*w)}};
    }
    if (name == "server") {
        auto s = ServerSubcommand::read_from_matches(m);
        if (!s) return errors::err(s.error());
        return CliSubcommand{Server{std::move(*s)}};
    }
    return errors::err(guard_unknown_subcommand(name));
}

// --- The top level. -------------------------------------------------------------------------

Command Cli::build_command() {
    Command command("vadu-studio");
    register_args(command);
    return command;
}

void Cli::register_args(Command& command) {
    CliSubcommand::register_subcommands(command);
    // Being global, the flag is also accepted after a subcommand, as in "window list
    // --allow-unreleased"; being hidden, it stays out of the help.
    command.arg(Arg{.id = "allow_unreleased",
                    .kind = Arg::Kind::Flag,
                    .long_name = "allow-unreleased",
                    .help = "Allows using unreleased modules and features",
                    .global = true,
                    .hidden = true});
    command.arg(file_arg("FILE", true, {"dff", "cfg", "scp"}, "Opens a .dff, .cfg or .scp file"));
    command.group(Group{"Cli", {"allow_unreleased", "file"}});
    command.version = std::string(kVersion);
    command.about = std::string(kAbout);
    // These two settings make file and subcommand alternatives. The first rejects "unit.dff dev";
    // the second lifts the required file, without which "dev" alone would be refused for lacking
    // <FILE>.
    command.args_conflict_with_subcommands = true;
    command.subcommand_negates_reqs = true;
}

errors::Result<Cli, Error> Cli::read_from_matches(Matches& matches) {
    Cli out;
    // The name is checked before the matches are consumed, so an unlisted subcommand leaves the
    // record's subcommand empty and raises no error.
    if (matches.subcommand && CliSubcommand::is_subcommand_name(matches.subcommand_name)) {
        auto sub = CliSubcommand::read_from_matches(matches);
        if (!sub) return errors::err(sub.error());
        out.subcommand = std::move(*sub);
    }
    // Read from the top-level matches even if the flag was typed behind a subcommand, which relies
    // on the engine passing global values up.
    auto allow = matches.remove_one<bool>("allow_unreleased");
    if (!allow) return errors::err(guard_missing("allow_unreleased"));
    out.allow_unreleased = *allow;
    out.file = matches.remove_one<std::filesystem::path>("file");
    return out;
}

}  // namespace desktop_cli
