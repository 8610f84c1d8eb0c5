// vadu-api-host [--port N] [--log-level error|warn|info|debug|trace]
//
// Starts the HTTP API server on 127.0.0.1 (port 0 lets the system choose) with a fresh token
// of 32 random bytes, prints one line {"auth_token":"<base64>","vadu_server":"127.0.0.1:<port>"}
// to stdout, logs to stderr, and serves until SIGINT or SIGTERM; then stops the server and
// exits with status 0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <pthread.h>

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "logging/log.hpp"
#include "text/text.hpp"
#include "vadu_server/http/server.hpp"

namespace {

int usage(std::string_view problem) {
    std::cerr << "vadu-api-host: " << problem << "\n"
              << "usage: vadu-api-host [--port N] [--log-level error|warn|info|debug|trace]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    logging::Level level = logging::Level::Info;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--port" || arg == "--log-level") && i + 1 >= argc)
            return usage("missing value after " + std::string(arg));
        if (arg == "--port") {
            auto p = text::parse_unsigned<std::uint16_t>(argv[++i]);
            if (!p) return usage("invalid port");
            port = *p;
        } else if (arg == "--log-level") {
            if (!logging::parse_level(argv[++i], level)) return usage("invalid log level");
        } else if (arg == "--help" || arg == "-h") {
            usage("help");
            return 0;
        } else {
            return usage("unknown argument " + std::string(arg));
        }
    }
    logging::set_stderr_level(level);

    // Every thread started from here on inherits the blocked signals; this one waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto token = vadu_server::http::random_auth_token();
    auto started = vadu_server::http::server_start("127.0.0.1", port, token);
    if (!started) return 1;

    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["auth_token"] = token->to_base64();
    line["vadu_server"] = started->address.address().to_string() + ":" + std::to_string(started->address.port());
    std::cout << text::json_text(line) << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    // The stop ends every connection, handler and agent and waits for blocking jobs still
    // out; then the server is gone before the process ends.
    started->server->stop();
    vadu_server::http::server_run(*started->server);
    started.reset();
    std::cout.flush();
    return 0;
}
