#pragma once
// The command line of vadu-studio: the parsed records, the command a parsed line stands for,
// the parse error with its rendered text, the three parse entries and the conversion.
//
// A command line reaches the shell by three roads, each with its own entry: the process's own
// arguments (parse_process_args), the arguments of a second invocation forwarded over the
// single-instance socket (parse_instance_args) and one line received by the CLI server
// (parse_cli_server_args). All three parse against one definition, built anew for every call,
// so they may run at the same time on different threads. command_from_cli then resolves the
// file arguments against the road's working directory and yields the command for the command
// handler, paired with the allow-unreleased flag.
//
// Grammar, in short:
//   vadu-studio <FILE>                     a .dff, .cfg or .scp file
//   vadu-studio dev | modbus-helper
//   vadu-studio dff <DFF_FILE> <unit> | cfg <CFG_FILE> <unit> | log <unit>
//   vadu-studio velmora-configurator [SCP_FILE] [--net X | --serial X [--baud N] | --baud N] [--extract]
//   vadu-studio window list | window close <WIN_ID> | server start | server stop
//   <unit>: --net X (--vadu-addr GG:SS | --central) | --serial X [--baud N] --vadu-addr GG:SS
// plus the hidden flag --allow-unreleased at every level, -h/--help at every level, the "help"
// subcommand at the levels with subcommands and -V/--version at the top.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "desktop_ipc/types.hpp"
#include "errors/result.hpp"
#include "vadu/bus_addr.hpp"

namespace desktop_cli {

// The parser's engine (definition records and matches); see src/engine.hpp.
namespace engine {
class Command;
class Matches;
struct Error;
}  // namespace engine

enum class ParseErrorKind : std::uint8_t {
    DisplayHelp,     // a help flag or the "help" subcommand: the text is the help
    DisplayVersion,  // the version flag: the text is the version
    // "window" or "server" with nothing after it: the text is that level's help, as an error
    DisplayHelpOnMissingArgumentOrSubcommand,
    InvalidValue,             // a value parser refused a value; also every conversion error
    InvalidUtf8,              // an argument is not valid UTF-8
    UnknownArgument,          // a word the level does not declare
    MissingValue,             // a value option without its value
    TooManyValues,            // a value given to a flag (--central=x)
    ArgumentConflict,         // two arguments that exclude each other, or one given twice
    SubcommandConflict,       // a subcommand name (or a second positional) after top-level arguments
    MissingRequiredArgument,  // a required argument, argument group or requirement not given
    MissingSubcommand,        // "window" / "server" with arguments but no nested subcommand
    InvalidSubcommand,        // an unknown nested subcommand name
};

// The parser's error value. Help and version requests are errors of the display kinds.
struct ParseError {
    ParseErrorKind kind = ParseErrorKind::InvalidValue;
    // The error's message (the part after "error: " on the first line, possibly several lines);
    // for the three display kinds the help or version text.
    std::string message;
    // What the user sees, ending in one line feed: for the display kinds the help or version
    // text itself; otherwise "error: <message>", for the kinds that carry it a blank line and
    // "Usage: ...", then a blank line and "For more information, try '--help'.".
    std::string text;

    // Help and version requests: printed to stdout, exit status 0.
    bool is_display() const noexcept {
        return kind == ParseErrorKind::DisplayHelp || kind == ParseErrorKind::DisplayVersion;
    }
    // The status that the process's own command line ends with: 0 for displays, 2 otherwise.
    int exit_code() const noexcept { return is_display() ? 0 : 2; }

    bool operator==(const ParseError&) const = default;
};

// --- The parsed records, one per level of the definition. ----------------------------------

// How the bus is reached: --net, --serial, --baud.
struct VaduConnectionArgs {
    std::optional<std::string> net;
    std::optional<std::string> serial;
    std::optional<std::uint16_t> baud;

    // Registers the group "VaduConnectionArgs" {net, serial, baud}, then net, serial, baud.
    static void register_args(engine::Command& command);
    static errors::Result<VaduConnectionArgs, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const VaduConnectionArgs&) const = default;
};

// The connection plus the unit: --vadu-addr or --central.
struct UnitConnectionArgs {
    VaduConnectionArgs connection;
    std::optional<vadu::BusAddr> vadu_addr;  // never AllUngrouped after a parse
    bool central = false;

    // Registers the group "UnitConnectionArgs" (no members), the connection options, then
    // vadu_addr and central with their rules.
    static void register_args(engine::Command& command);
    static errors::Result<UnitConnectionArgs, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const UnitConnectionArgs&) const = default;
};

// "window list" / "window close <WIN_ID>".
struct WindowSubcommand {
    struct List {
        bool operator==(const List&) const = default;
    };
    struct Close {
        std::string win_id;  // exactly as typed
        bool operator==(const Close&) const = default;
    };
    std::variant<List, Close> value;

    static void register_subcommands(engine::Command& window);
    static errors::Result<WindowSubcommand, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const WindowSubcommand&) const = default;
};

// "server start" / "server stop".
struct ServerSubcommand {
    struct Start {
        bool operator==(const Start&) const = default;
    };
    struct Stop {
        bool operator==(const Stop&) const = default;
    };
    std::variant<Start, Stop> value;

    static void register_subcommands(engine::Command& server);
    static errors::Result<ServerSubcommand, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const ServerSubcommand&) const = default;
};

// The subcommand of the top level, in registration (and help) order.
struct CliSubcommand {
    struct Dev {
        bool operator==(const Dev&) const = default;
    };
    struct Dff {
        std::filesystem::path file;  // as typed, extension checked
        UnitConnectionArgs unit_con;
        bool operator==(const Dff&) const = default;
    };
    struct Cfg {
        std::filesystem::path file;
        UnitConnectionArgs unit_con;
        bool operator==(const Cfg&) const = default;
    };
    struct VelmoraConfigurator {
        std::optional<std::filesystem::path> file;
        std::optional<VaduConnectionArgs> vadu_con;  // present when any connection option was given
        bool extract = false;
        bool operator==(const VelmoraConfigurator&) const = default;
    };
    struct ModbusHelper {
        bool operator==(const ModbusHelper&) const = default;
    };
    struct Log {
        UnitConnectionArgs unit_con;
        bool operator==(const Log&) const = default;
    };
    struct Window {
        WindowSubcommand sub;
        bool operator==(const Window&) const = default;
    };
    struct Server {
        ServerSubcommand sub;
        bool operator==(const Server&) const = default;
    };
    std::variant<Dev, Dff, Cfg, VelmoraConfigurator, ModbusHelper, Log, Window, Server> value;

    // Adds "dev", "dff", "cfg", "velmora-configurator", "modbus-helper", "log", "window", "server".
    static void register_subcommands(engine::Command& command);
    // True exactly for the eight names above (byte for byte).
    static bool is_subcommand_name(std::string_view name) noexcept;
    static errors::Result<CliSubcommand, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const CliSubcommand&) const = default;
};

// The parsed command line: exactly one of `file` and `subcommand` is present.
struct Cli {
    bool allow_unreleased = false;
    std::optional<std::filesystem::path> file;  // as typed, extension checked
    std::optional<CliSubcommand> subcommand;

    // The whole definition of "vadu-studio", built anew on every call.
    static engine::Command build_command();
    static void register_args(engine::Command& command);
    static errors::Result<Cli, engine::Error> read_from_matches(engine::Matches& matches);

    bool operator==(const Cli&) const = default;
};

// --- The command. ---------------------------------------------------------------------------

// What a parsed command line stands for. Every path comes from resolve_existing_file.
struct CliCommand {
    struct Dev {
        bool operator==(const Dev&) const = default;
    };
    struct Dff {
        std::filesystem::path file;
        desktop_ipc::UnitConnectionProps unit_con;
        bool operator==(const Dff&) const = default;
    };
    struct ConfigurableDff {
        std::filesystem::path path;
        bool operator==(const ConfigurableDff&) const = default;
    };
    struct Cfg {
        std::filesystem::path file;
        desktop_ipc::UnitConnectionProps unit_con;
        bool operator==(const Cfg&) const = default;
    };
    struct ConfigurableCfg {
        std::filesystem::path path;
        bool operator==(const ConfigurableCfg&) const = default;
    };
    struct VelmoraConfigurator {
        std::optional<std::filesystem::path> scp_file;
        std::optional<desktop_ipc::VaduConnectionProps> vadu_con;
        bool extract = false;
        bool operator==(const VelmoraConfigurator&) const = default;
    };
    struct ModbusHelper {
        bool operator==(const ModbusHelper&) const = default;
    };
    struct Log {
        desktop_ipc::UnitConnectionProps unit_con;
        bool operator==(const Log&) const = default;
    };
    struct ListWindows {
        bool operator==(const ListWindows&) const = default;
    };
    struct CloseWindow {
        std::string label;  // exactly as typed
        bool operator==(const CloseWindow&) const = default;
    };
    struct StartServer {
        bool operator==(const StartServer&) const = default;
    };
    struct StopServer {
        bool operator==(const StopServer&) const = default;
    };
    using Value = std::variant<Dev, Dff, ConfigurableDff, Cfg, ConfigurableCfg, VelmoraConfigurator, ModbusHelper, Log,
                               ListWindows, CloseWindow, StartServer, StopServer>;

    Value value;

    CliCommand() = default;  // Dev
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, CliCommand> && std::constructible_from<Value, T>) CliCommand(T&& v)
        : value(std::forward<T>(v)) {}

    bool operator==(const CliCommand&) const = default;
};

// The pair that the command handler takes: the command and the line's allow-unreleased flag.
struct CliCommandPair {
    CliCommand command;
    bool allow_unreleased = false;

    bool operator==(const CliCommandPair&) const = default;
};

// Debug forms, as the CLI server's trace line shows them:
//   Log { unit_con: Net { socket_addr: "127.0.0.1", vadu_unit: Central } }
//   (Log { unit_con: Net { socket_addr: "127.0.0.1", vadu_unit: Central } }, false)
// Paths show as quoted texts, e.g. ConfigurableDff("/data/unit.dff").
std::string fmt_cli_command(const CliCommand& command);
std::string fmt_cli_command_pair(const CliCommandPair& pair);

// --- The entries. ---------------------------------------------------------------------------

// The process's own arguments, argv[0] first (its last component names the program in usage
// lines). On failure it prints the rendered text and ends the process through
// errors::end_process: help and version to stdout with status 0, every other error to
// stderr with status 2 (as exit_with_parse_error does).
Cli parse_process_args(int argc, char** argv);

// The "args" of a forwarded request, the second process's program path first. An empty list,
// or one with only the program path, is an empty command line.
errors::Result<Cli, ParseError> parse_instance_args(std::vector<std::string> args);

// One CLI-server line split into words with "vadu-studio" put first; usage lines always name
// "vadu-studio".
errors::Result<Cli, ParseError> parse_cli_server_args(std::vector<std::string> args);

// Prints `error` and ends the process exactly as parse_process_args does for a parse error;
// the setup step calls it for a conversion error.
[[noreturn]] void exit_with_parse_error(const ParseError& error) noexcept;

// --- The conversion. ------------------------------------------------------------------------

// Turns a parsed line into the command, resolving files against `cwd` (the road's working
// directory). Errors are of the kind InvalidValue: "File does not exist: <path>" and
// "net missing in UnitConnectionArgs", rendered with the usage of "vadu-studio".
errors::Result<CliCommandPair, ParseError> command_from_cli(Cli cli, const std::filesystem::path& cwd);

// The unit connection of "dff", "cfg" and "log": serial gives Serial with the address, net
// gives Net with Central or the module; neither gives "net missing in UnitConnectionArgs".
// Address mapping: Module keeps its numbers, AllUngrouped is 0:0, All is 64:0.
errors::Result<desktop_ipc::UnitConnectionProps, ParseError> unit_props_from_args(UnitConnectionArgs args);

// An absolute path unchanged, a relative one joined to `cwd` (not made canonical). It must name
// something that exists (links followed) and is not a directory; otherwise the error
// "File does not exist: " + the resolved path (invalid UTF-8 shown as U+FFFD).
errors::Result<std::filesystem::path, ParseError> resolve_existing_file(const std::filesystem::path& path,
                                                                        const std::filesystem::path& cwd);

// True when the path's file name has an extension equal to `extension` (given without the dot)
// under ASCII case folding. Trailing "/" and "." components do not count; an empty path, a
// last component "..", a name without a dot or whose only dot leads has no extension.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace desktop_cli
