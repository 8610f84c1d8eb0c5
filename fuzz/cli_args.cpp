// Feeds arbitrary argument vectors to the command-line entries and the conversion. Words are
// separated by NUL bytes; a one-byte word below 0x20 stands for one of the grammar's own words,
// so that deep levels are reached quickly. Every outcome must be a value: a parsed line with
// exactly one of file and subcommand, or an error with a well-formed rendered text. The
// process entry prints and exits, so its shared body (the instance entry) is what runs here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_cli/cli.hpp"

using namespace desktop_cli;

namespace {

// clang-format off
constexpr std::string_view kTokens[] = {
    "dev", "dff", "cfg", "velmora-configurator", "modbus-helper", "log", "window", "server", "help",
    "list", "close", "start", "stop", "--net", "--serial", "--baud", "--vadu-addr", "--central",
    "--extract", "--allow-unreleased", "--help", "-h", "-V", "--", "unit.dff", "a.cfg", "plan.scp",
    "00:01", "64:0", "9600", "/tmp", "--net=10.0.0.1",
};
// clang-format on

void check_error(const ParseError& e) {
    const std::string& t = e.text;
    if (t.empty() || t.back() != '\n') __builtin_trap();
    const bool help_text = e.is_display() || e.kind == ParseErrorKind::DisplayHelpOnMissingArgumentOrSubcommand;
    if (help_text) {
        if (t != e.message || t.starts_with("error: ")) __builtin_trap();
        if (t.find("allow-unreleased") != std::string::npos) __builtin_trap();
        return;
    }
    if (!t.starts_with("error: " + e.message + "\n")) __builtin_trap();
    if (!t.ends_with("\nFor more information, try '--help'.\n")) __builtin_trap();
    if (e.exit_code() != 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"vadu-studio"};
    std::string word;
    auto flush = [&] {
        if (word.size() == 1 && static_cast<unsigned char>(word[0]) < 0x20)
            word = kTokens[static_cast<unsigned char>(word[0]) % std::size(kTokens)];
        args.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) flush();
        else word.push_back(static_cast<char>(data[i]));
    }
    if (size > 0) flush();

    auto instance = parse_instance_args(args);
    auto cli_server = parse_cli_server_args(args);
    // With "vadu-studio" as the program name the two roads agree.
    if (instance.ok() != cli_server.ok()) __builtin_trap();
    if (!instance) {
        check_error(instance.error());
        if (!(instance.error() == cli_server.error())) __builtin_trap();
        return 0;
    }
    if (!(*instance == *cli_server)) __builtin_trap();
    if (instance->file.has_value() == instance->subcommand.has_value()) __builtin_trap();

    auto pair = command_from_cli(std::move(*instance), "/nonexistent/fuzz");
    if (!pair) {
        check_error(pair.error());
        if (pair.error().kind != ParseErrorKind::InvalidValue) __builtin_trap();
        return 0;
    }
    if (fmt_cli_command_pair(*pair).empty()) __builtin_trap();
    return 0;
}
