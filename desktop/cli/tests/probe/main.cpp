// A stand-in for the program's entry in tests: parses its own arguments with
// parse_process_args, converts them against the current directory and prints the pair's
// debug form. Every way out goes through errors::end_process, whose hook marks stderr.

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "desktop_cli/cli.hpp"
#include "errors/process_end.hpp"

int main(int argc, char** argv) {
    errors::on_process_end([] { std::fputs("[end hook]\n", stderr); });
    desktop_cli::Cli cli = desktop_cli::parse_process_args(argc, argv);
    auto pair = desktop_cli::command_from_cli(std::move(cli), std::filesystem::current_path());
    if (!pair) desktop_cli::exit_with_parse_error(pair.error());
    std::printf("%s\n", desktop_cli::fmt_cli_command_pair(*pair).c_str());
    errors::end_process(0);
}
