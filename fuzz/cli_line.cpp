// Feeds arbitrary bytes to what the two roads of outside command lines read: as a CLI server
// line (split, then parsed with "vadu-studio" in front and converted) and as a single-instance
// request and answer line. Every outcome must be a value, and what the writers write must read
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_cli/cli.hpp"
#include "desktop_lines/cli_line.hpp"
#include "desktop_lines/instance_line.hpp"
#include "logging/log.hpp"
#include "text/text.hpp"

using namespace desktop_lines;

namespace {

void cli_line(std::string_view bytes) {
    // The server reads only UTF-8 lines; the line feed ends a line.
    std::string line = text::utf8_lossy(bytes);
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    auto words = split_arguments(line);
    if (!words) return;
    // No word holds a quote, so quoting each word gives the same words back.
    std::string quoted;
    for (const auto& word : *words) {
        if (word.find('"') != std::string::npos) __builtin_trap();
        quoted += "\"" + word + "\" ";
    }
    if (split_arguments(quoted) != words) __builtin_trap();

    words->insert(words->begin(), "vadu-studio");
    auto cli = desktop_cli::parse_cli_server_args(std::move(*words));
    if (!cli) {
        const std::string answer = cli_answer_line(cli.error().text);
        if (answer.find('\n') != answer.size() - 1) __builtin_trap();
        return;
    }
    auto pair = desktop_cli::command_from_cli(std::move(*cli), "/nonexistent/fuzz");
    if (pair && desktop_cli::fmt_cli_command_pair(*pair).empty()) __builtin_trap();
}

void request_line(std::string_view bytes) {
    auto request = deserialize_request(bytes);
    if (request) {
        const std::string line = serialize_request(*request);
        if (line.find('\n') != line.size() - 1) __builtin_trap();
        auto again = deserialize_request(line);
        if (!again || !(*again == *request)) __builtin_trap();
    }
    auto response = deserialize_response(bytes);
    if (response) {
        auto again = deserialize_response(serialize_response(*response));
        if (!again || !(*again == *response)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    logging::disable_stderr();  // the splitter's warnings
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    cli_line(bytes);
    request_line(bytes);
    return 0;
}
