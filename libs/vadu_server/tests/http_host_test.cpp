// The host program: one start line on stdout, the API on loopback, exit 0 on SIGINT/SIGTERM,
// after a clean shutdown (the tests run it with leak detection on).

#include <ostream>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "vadu_server/http/auth.hpp"
#include "vadu_testing/sim_process.hpp"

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

// A stop while a serial exchange is on the wire, a gateway handler is open and a client keeps
// an idle connection: the host ends at once, with status 0 and nothing leaked.
TEST(HttpHost, StopsCleanlyWithBusWorkInFlight) {
    using namespace std::chrono_literals;
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}, {"ram", {{"5", 7}}}}}}},
                                 {"--serial", "--gateway", "--echo", "--baud", "300", "--wire-time"});
    Host host({"--log-level", "error"});
    const json start = json::parse(host.first_line());
    const std::string token = start.at("auth_token");
    const auto port = static_cast<std::uint16_t>(std::stoi(start.at("vadu_server").get<std::string>().substr(10)));
    const http_test::Headers auth = {{"Authorization", "Bearer " + token}};

    auto gateway = http_test::request(port, "GET", "/net/127.0.0.1:" + std::to_string(sim.gateway_port()) +
                                                        "/units/00:05/ram/param/5", auth);
    EXPECT_EQ(gateway.body, R"({"data":7})");
    http_test::Connection idle(port);
    EXPECT_EQ(idle.send("GET", "/serial", auth).status, 200u);
    // One exchange at 300 baud takes most of a second; the stop comes in the middle of it.
    std::thread reader([&] {
        try {
            http_test::request(port, "GET", "/serial/" + http_test::encode_segment(sim.serial_path() + ":300") +
                                                "/units/00:05/ram/param/5",
                               auth);
        } catch (...) {
            // the connection ends with the host
        }
    });
    std::this_thread::sleep_for(200ms);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(host.stop(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
    reader.join();
    EXPECT_TRUE(idle.closed_by_server());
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
