// The parse entries, the conversion into a command, the extension test and the debug forms.

#include "desktop_cli/cli.hpp"

#include <csignal>
#include <cstdio>
#include <system_error>

#include "engine.hpp"
#include "errors/fatal.hpp"
#include "errors/overloaded.hpp"
#include "errors/process_end.hpp"
#include "text/debug_record.hpp"
#include "text/text.hpp"

namespace desktop_cli {
namespace {

// Turns argument lists into a Cli record and that record into a command, and prints commands in
// debug form. The three parse entries differ only in the program name for usage lines and in who
// handles a failure; parsing itself goes through parse_with. command_from_cli takes the parsed
// record next, and it relies on rules the parser has already enforced: user mistakes come back as
// ParseError values, while combinations the parser should have refused end in errors::fatal. No
// mutable state is shared between calls.
constexpr std::string_view kProgram = "vadu-studio";

using errors::Overloaded;

// The last component of a POSIX path; trailing "/" and "." components do not count. None for
// an empty path, a root alone or a last component "..".
std::optional<std::string_view> file_name(std::string_view path) {
    // Loops because removing one trailing part can expose another: "a/./" becomes "a/.", then
    // "a/", then "a". A lone "." shrinks to an empty path and so has no name.
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path == "." || path.ends_with("/.")) {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    // Without a slash the whole remaining path is the name. Trailing slashes are already gone, so
    // the name is empty only when nothing was left, as for "/" or ".".
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "..") return std::nullopt;
    return name;
}

// Usage lines show how the program was called: "/opt/bin/studio" gives "studio". An empty list, a
// path without a last component or a name that is not valid UTF-8 falls back to kProgram, so the
// rendered text never carries broken bytes from here.
std::string program_name(const std::vector<std::string>& args) {
    if (args.empty()) return std::string(kProgram);
    auto name = file_name(args.front());
    if (!name || !text::is_valid_utf8(*name)) return std::string(kProgram);
    return std::string(*name);
}

// Parses in two stages, matching the words against the definition and then reading the typed
// record out of the matches. Either stage can fail, and both failures are rendered with the same
// definition and program name, so the definition has to outlive both.
errors::Result<Cli, ParseError> parse_with(const std::vector<std::string>& args, const std::string& bin) {
    const engine::Command definition = Cli::build_command();
    std::span<const std::string> words(args);
    // The first entry is the program path and not an argument. The check is needed because
    // subspan(1) on an empty span is undefined; an empty list simply goes on as an empty command
    // line.
    if (!words.empty()) words = words.subspan(1);
    auto matches = engine::parse(definition, bin, words);
    if (!matches) return errors::err(engine::render(definition, bin, std::move(matches.error())));
    auto cli = Cli::read_from_matches(*matches);
    if (!cli) return errors::err(engine::render(definition, bin, std::move(cli.error())));
    return std::move(*cli);
}

// A conversion error: invalid value, rendered with the usage of "vadu-studio".
ParseError conversion_error(std::string message) {
    // The definition is built again here because rendering needs it for the usage text and
    // conversion runs after parse_with has dropped its own. The usage therefore names kProgram
    // even when parse errors of the same run showed another program name.
    return engine::render(Cli::build_command(), kProgram,
                          engine::Error{ParseErrorKind::InvalidValue, std::move(message), {}, true});
}

ParseError net_missing() { return conversion_error("net missing in UnitConnectionArgs"); }

// Flattens the address kinds into a group and station pair: Module 3:7 stays 3:7, while the two
// broadcast kinds become the fixed pairs 0:0 and 64:0. A new kind needs its own case, or it would
// fall through to the default pair below.
desktop_ipc::VaduAddr to_vadu_addr(const vadu::BusAddr& a) {
    switch (a.kind) {
        case vadu::BusAddr::Kind::Module:
            return {a.group, a.station};
        case vadu::BusAddr::Kind::AllUngrouped:
            return {0, 0};
        case vadu::BusAddr::Kind::All:
            return {64, 0};
    }
    return {};
}

// Serial is looked at first and is the only form that keeps the baud rate. Arguments holding
// nothing but a baud rate, as from "--baud 9600" alone, reach the last line and give the "net
// missing" error.
errors::Result<desktop_ipc::VaduConnectionProps, ParseError> vadu_props_from_args(VaduConnectionArgs args) {
    if (args.serial) return desktop_ipc::VaduConnectionProps::Serial{std::move(*args.serial), args.baud};
    if (args.net) return desktop_ipc::VaduConnectionProps::Net{std::move(*args.net)};
    return errors::err(net_missing());
}

void fmt_path(const std::filesystem::path& path, std::string& out) { desktop_ipc::fmt_debug_str(path.native(), out); }

}  // namespace

// --- Entries. -------------------------------------------------------------------------------

Cli parse_process_args(int argc, char** argv) {
    std::vector<std::string> args;
    // A negative argc would turn into a huge size in the cast, so it reserves nothing; the loop
    // then adds nothing either.
    args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    // Building a std::string from a null pointer is undefined, so a null entry becomes an empty
    // argument and the later ones keep their positions.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    auto cli = parse_instance_args(std::move(args));
    // This call does not return, so the line below can rely on a value being present.
    if (!cli) exit_with_parse_error(cli.error());
    return std::move(*cli);
}

errors::Result<Cli, ParseError> parse_instance_args(std::vector<std::string> args) {
    return parse_with(args, program_name(args));
}

errors::Result<Cli, ParseError> parse_cli_server_args(std::vector<std::string> args) {
    return parse_with(args, std::string(kProgram));
}

void exit_with_parse_error(const ParseError& error) noexcept {
    // A failure to print changes nothing: the status stands, also when stdout or stderr is a
    // pipe whose reader has gone (the process ends here anyway).
    std::signal(SIGPIPE, SIG_IGN);
    std::FILE* stream = error.is_display() ? stdout : stderr;
    // Writes by length and without adding a line feed, as the rendered text already ends in one.
    std::fwrite(error.text.data(), 1, error.text.size(), stream);
    errors::end_process(error.exit_code());
}

// --- Conversion. ----------------------------------------------------------------------------

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
    auto name = file_name(path.native());
    if (!name) return false;
    // Only the part after the last dot counts, so "unit.old.dff" has the extension "dff". A dot at
    // position 0 marks a hidden file: ".dff" has no extension. "unit." yields an empty one, which
    // the length check refuses for "dff".
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name->substr(dot + 1);
    if (ext.size() != extension.size()) return false;
    // Folds by hand so that the result does not depend on the locale. "DFF" matches "dff", while
    // bytes outside A to Z must be equal.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (fold(ext[i]) != fold(extension[i])) return false;
    return true;
}

errors::Result<std::filesystem::path, ParseError> resolve_existing_file(const std::filesystem::path& path,
                                                                        const std::filesystem::path& cwd) {
    // The process's own current directory must not decide here, since a forwarded line belongs to
    // another process: "unit.dff" with cwd "/data" becomes "/data/unit.dff". Parts such as ".."
    // stay in the path and also show in the error text.
    std::filesystem::path resolved = path.is_absolute() ? path : cwd / path;
    // The error_code overload reports a failed lookup as a value instead of throwing, so it can
    // become a ParseError.
    std::error_code ec;
    const auto status = std::filesystem::status(resolved, ec);
    // Only a regular file: a directory, a missing path or one whose metadata cannot be read
    // fails, and so does a pipe or device that a reader would block on.
    if (ec || !std::filesystem::is_regular_file(status))
        return errors::err(conversion_error("File does not exist: " + text::utf8_lossy(resolved.native())));
    return resolved;
}

errors::Result<desktop_ipc::UnitConnectionProps, ParseError> unit_props_from_args(UnitConnectionArgs args) {
    std::optional<desktop_ipc::VaduAddr> addr;
    if (args.vadu_addr) addr = to_vadu_addr(*args.vadu_addr);
    VaduConnectionArgs& con = args.connection;
    if (con.serial) {
        // A serial connection has no central form, so the address is mandatory. The parser demands
        // it together with --serial, which makes its absence a broken program rule and not a user
        // error.
        if (!addr) errors::fatal("vadu_addr missing in UnitConnectionArgs");
        return desktop_ipc::UnitConnectionProps::Serial{std::move(*con.serial), con.baud, *addr};
    }
    if (con.net) {
        // Exactly one of the two must be given. The values are equal when both are present (true,
        // true) or both are missing (false, false), and either case is fatal.
        if (args.central == addr.has_value())
            errors::fatal("Invalid combination of central and vadu_addr in UnitConnectionArgs");
        // A default VaduUnit stands for Central, so only a given address has to replace it.
        desktop_ipc::VaduUnit unit;
        if (addr) unit = desktop_ipc::VaduUnit::Module{*addr};
        return desktop_ipc::UnitConnectionProps::Net{std::move(*con.net), std::move(unit)};
    }
    return errors::err(net_missing());
}

errors::Result<CliCommandPair, ParseError> command_from_cli(Cli cli, const std::filesystem::path& cwd) {
    using R = errors::Result<CliCommand, ParseError>;
    // Wrapped in a lambda so that each branch can return early with a plain command or an error,
    // and the allow-unreleased flag is attached once at the end.
    auto convert = [&]() -> R {
        // A bare file selects its command by extension. The test folds case, so "UNIT.DFF" also
        // becomes ConfigurableDff. The parser has already checked the extension, so the fatal call
        // below is reached only if its list and this one drift apart; a new file type has to be
        // added to both.
        if (cli.file) {
            auto path = resolve_existing_file(*cli.file, cwd);
            if (!path) return errors::err(path.error());
            if (has_extension(*path, "dff")) return CliCommand::ConfigurableDff{std::move(*path)};
            if (has_extension(*path, "cfg")) return CliCommand::ConfigurableCfg{std::move(*path)};
            if (has_extension(*path, "scp"))
                return CliCommand::VelmoraConfigurator{std::move(*path), std::nullopt, false};
            errors::fatal("cli file is neither a dff, cfg or scp file");
        }
        if (!cli.subcommand) errors::fatal("Neither command nor file given");
        // Shared by "dff" and "cfg", whose records have the same two members; C picks the
        // resulting command. The file is resolved first, so when the file and the connection are
        // both wrong, the file error is the one reported.
        auto file_and_unit = [&]<class C>(auto& sub) -> R {
            auto file = resolve_existing_file(sub.file, cwd);
            if (!file) return errors::err(file.error());
            auto unit_con = unit_props_from_args(std::move(sub.unit_con));
            if (!unit_con) return errors::err(unit_con.error());
            return C{std::move(*file), std::move(*unit_con)};
        };
        return std::visit(
            Overloaded{
                [](CliSubcommand::Dev&) -> R { return CliCommand::Dev{}; },
                [&](CliSubcommand::Dff& s) -> R { return file_and_unit.template operator()<CliCommand::Dff>(s); },
                [&](CliSubcommand::Cfg& s) -> R { return file_and_unit.template operator()<CliCommand::Cfg>(s); },
                [&](CliSubcommand::VelmoraConfigurator& s) -> R {
                    CliCommand::VelmoraConfigurator out;
                    if (s.file) {
                        auto file = resolve_existing_file(*s.file, cwd);
                        if (!file) return errors::err(file.error());
                        out.scp_file = std::move(*file);
                    }
                    // The connection is optional here: without any connection option vadu_con
                    // stays empty and that is no error. Once one is given, it must convert fully.
                    if (s.vadu_con) {
                        auto con = vadu_props_from_args(std::move(*s.vadu_con));
                        if (!con) return errors::err(con.error());
                        out.vadu_con = std::move(*con);
                    }
                    out.extract = s.extract;
                    return out;
                },
                [](CliSubcommand::ModbusHelper&) -> R { return CliCommand::ModbusHelper{}; },
                [](CliSubcommand::Log& s) -> R {
                    auto unit_con = unit_props_from_args(std::move(s.unit_con));
                    if (!unit_con) return errors::err(unit_con.error());
                    return CliCommand::Log{std::move(*unit_con)};
                },
                [](CliSubcommand::Window& s) -> R {
                    if (auto* close = std::get_if<WindowSubcommand::Close>(&s.sub.value))
                        return CliCommand::CloseWindow{std::move(close->win_id)};
                    return CliCommand::ListWindows{};
                },
                [](CliSubcommand::Server& s) -> R {
                    if (std::holds_alternative<ServerSubcommand::Start>(s.sub.value)) return CliCommand::StartServer{};
                    return CliCommand::StopServer{};
                }},
            cli.subcommand->value);
    };
    auto command = convert();
    if (!command) return errors::err(command.error());
    // The conversion moves strings and paths out of cli, but the flag is a plain bool that it
    // leaves untouched, so reading it afterwards is fine.
    return CliCommandPair{std::move(*command), cli.allow_unreleased};
}

// --- Debug forms. ---------------------------------------------------------------------------

std::string fmt_cli_command(const CliCommand& command) {
    std::string out;
    // Fields appear in the order of the field calls. Each call hands out the string that the
    // value's text is appended to, so a field's text must be finished before the next one is
    // requested.
    auto file_and_unit = [&](std::string_view name, const std::filesystem::path& file,
                             const desktop_ipc::UnitConnectionProps& unit_con) {
        text::DebugRecord record(name);
        fmt_path(file, record.field("file"));
        desktop_ipc::fmt_unit_connection_props(unit_con, record.field("unit_con"));
        out += record.finish();
    };
    auto one_path = [&](std::string_view name, const std::filesystem::path& path) {
        out += name;
        out += '(';
        fmt_path(path, out);
        out += ')';
    };
    std::visit(Overloaded{[&](const CliCommand::Dev&) { out += "Dev"; },
                          [&](const CliCommand::Dff& c) { file_and_unit("Dff", c.file, c.unit_con); },
                          [&](const CliCommand::ConfigurableDff& c) { one_path("ConfigurableDff", c.path); },
                          [&](const CliCommand::Cfg& c) { file_and_unit("Cfg", c.file, c.unit_con); },
                          [&](const CliCommand::ConfigurableCfg& c) { one_path("ConfigurableCfg", c.path); },
                          [&](const CliCommand::VelmoraConfigurator& c) {
                              text::DebugRecord record("VelmoraConfigurator");
                              // An absent file or connection is still printed as a field, with the
                              // formatter passed in used only for a present value.
                              desktop_ipc::fmt_debug_option(c.scp_file, record.field("scp_file"), fmt_path);
                              desktop_ipc::fmt_debug_option(
                                  c.vadu_con, record.field("vadu_con"),
                                  [](const desktop_ipc::VaduConnectionProps& v, std::string& o) {
                                      desktop_ipc::fmt_vadu_connection_props(v, o);
                                  });
                              out += record.flag("extract", c.extract).finish();
                          },
                          [&](const CliCommand::ModbusHelper&) { out += "ModbusHelper"; },
                          [&](const CliCommand::Log& c) {
                              text::DebugRecord record("Log");
                              desktop_ipc::fmt_unit_connection_props(c.unit_con, record.field("unit_con"));
                              out += record.finish();
                          },
                          [&](const CliCommand::ListWindows&) { out += "ListWindows"; },
                          [&](const CliCommand::CloseWindow& c) {
                              out += "CloseWindow(";
                              desktop_ipc::fmt_debug_str(c.label, out);
                              out += ')';
                          },
                          [&](const CliCommand::StartServer&) { out += "StartServer"; },
                          [&](const CliCommand::StopServer&) { out += "StopServer"; }},
               command.value);
    return out;
}

std::string fmt_cli_command_pair(const CliCommandPair& pair) {
    // Gives the tuple form, for example "(ListWindows, false)".
    return "(" + fmt_cli_command(pair.command) + (pair.allow_unreleased ? ", true)" : ", false)");
}

}  // namespace desktop_cli
