#include "desktop_cli/cli.hpp"

#include "platform/process.hpp"

// Placeholder bodies; the parser follows.
namespace desktop_cli {
namespace {
ParseError not_ready() {
    return {ParseErrorKind::InvalidValue, "not implemented", "error: not implemented\n"};
}
}  // namespace

std::string fmt_cli_command(const CliCommand&) { return {}; }
std::string fmt_cli_command_pair(const CliCommandPair&) { return {}; }
Cli parse_process_args(int, char**) { exit_with_parse_error(not_ready()); }
platform::Result<Cli, ParseError> parse_instance_args(std::vector<std::string>) { return platform::err(not_ready()); }
platform::Result<Cli, ParseError> parse_cli_server_args(std::vector<std::string>) { return platform::err(not_ready()); }
void exit_with_parse_error(const ParseError& error) noexcept {
    std::fputs(error.text.c_str(), error.is_display() ? stdout : stderr);
    platform::end_process(error.exit_code());
}
platform::Result<CliCommandPair, ParseError> command_from_cli(Cli, const std::filesystem::path&) {
    return platform::err(not_ready());
}
platform::Result<desktop_ipc::UnitConnectionProps, ParseError> unit_props_from_args(UnitConnectionArgs) {
    return platform::err(not_ready());
}
platform::Result<std::filesystem::path, ParseError> resolve_existing_file(const std::filesystem::path&,
                                                                         const std::filesystem::path&) {
    return platform::err(not_ready());
}
bool has_extension(const std::filesystem::path&, std::string_view) { return false; }
}  // namespace desktop_cli
