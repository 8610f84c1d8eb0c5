// The host program: one start line on stdout, the API on loopback, exit 0 on SIGINT/SIGTERM.

#include <ostream>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "vadu_server/http/auth.hpp"

extern char** environ;

namespace {

using nlohmann::json;

struct Host {
    pid_t pid = -1;
    int out = -1;

    explicit Host(std::vector<std::string> args = {}) {
        const char* host = std::getenv("VADU_API_HOST");  // the built vadu-api-host, from CTest
        if (host == nullptr || *host == '\0') throw std::runtime_error("VADU_API_HOST is not set");
        const std::string path = host;
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out = fds[0];
    }
    ~Host() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    // Everything on stdout up to the first line feed (10 s at most), and whether more followed.
    std::string first_line() {
        std::string text;
        for (;;) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return text;
            char c;
            if (read(out, &c, 1) != 1) return text;
            if (c == '\n') return text;
            text += c;
        }
    }

    int stop(int sig) {
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(HttpHost, PrintsOneLineServesAndExitsOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        Host host({"--log-level", "warn"});
        const std::string line = host.first_line();
        const json start = json::parse(line);
        ASSERT_TRUE(start.is_object()) << line;
        ASSERT_EQ(start.size(), 2u);
        const std::string token = start.at("auth_token");
        const std::string addr = start.at("vadu_server");
        EXPECT_EQ(line, R"({"auth_token":")" + token + R"(","vadu_server":")" + addr + R"("})");
        EXPECT_EQ(token.size(), 44u);
        auto bytes = vadu_server::http::base64_decode_strict(token);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 32u);
        ASSERT_EQ(addr.rfind("127.0.0.1:", 0), 0u);
        const auto port = static_cast<std::uint16_t>(std::stoi(addr.substr(10)));

        auto ports = http_test::request(port, "GET", "/serial", {{"Authorization", "Bearer " + token}});
        EXPECT_EQ(ports.status, 200u);
        EXPECT_TRUE(json::parse(ports.body).is_array());
        EXPECT_EQ(http_test::request(port, "GET", "/api").status, 401u);
        EXPECT_EQ(host.stop(sig), 0);
    }
}

TEST(HttpHost, RefusesBadArguments) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--port", "x"},
                                          std::vector<std::string>{"--log-level", "loud"},
                                          std::vector<std::string>{"--bogus"}}) {
        Host host(args);
        EXPECT_EQ(host.first_line(), "");
        int status = 0;
        waitpid(host.pid, &status, 0);
        host.pid = -1;
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
