// The host program: one start line on stdout, the API on loopback, exit 0 on SIGINT/SIGTERM,
// after a clean shutdown (the tests run it with leak detection on).

#include <ostream>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "http_test_client.hpp"
#include "text/base64.hpp"
#include "vadu_server/http/auth.hpp"
#include "vadu_testing/sim_process.hpp"

extern char** environ;

namespace {

using nlohmann::json;

struct Host {
    pid_t pid = -1;
    int out = -1;

    // `open_files`: the host's limit of open descriptors, when not 0.
    explicit Host(std::vector<std::string> args = {}, rlim_t open_files = 0) {
        const char* host = std::getenv("VADU_API_HOST");  // the built vadu-api-host, from CTest
        if (host == nullptr || *host == '\0') throw std::runtime_error("VADU_API_HOST is not set");
        const std::string path = host;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const rlimit limit{open_files, open_files};
        pid = fork();  // the child only makes system calls until it runs the host
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            dup2(fds[1], 1);
            if (open_files != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
            execve(path.c_str(), argv.data(), environ);
            _exit(127);
        }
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
        auto bytes = text::base64_decode_strict(token);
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

    auto gateway = http_test::request(
        port, "GET", "/net/127.0.0.1:" + std::to_string(sim.gateway_port()) + "/units/00:05/ram/param/5", auth);
    EXPECT_EQ(gateway.body, R"({"data":7})");
    http_test::Connection idle(port);
    EXPECT_EQ(idle.send("GET", "/serial", auth).status, 200u);
    // One exchange at 300 baud takes most of a second; the stop comes in the middle of it.
    std::thread reader([&] {
        try {
            http_test::request(port, "GET", http_test::serial_road(sim.serial_path()) + "/units/00:05/ram/param/5",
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

// The CPU time (user and system) the process has used so far.
std::chrono::duration<double> cpu_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after "pid (name) "
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    fields >> utime >> stime;
    return std::chrono::duration<double>(static_cast<double>(utime + stime) /
                                         static_cast<double>(sysconf(_SC_CLK_TCK)));
}

// The open descriptors of the process below `below` (it may hold higher ones from its parent).
rlim_t open_descriptors(pid_t pid, rlim_t below) {
    rlim_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        if (std::stoull(e.path().filename().string()) < below) ++n;
    }
    return n;
}

// With every descriptor taken, the accept loop waits instead of spinning, and serves again
// once connections have gone.
TEST(HttpHost, OutOfDescriptorsAcceptBacksOffAndRecovers) {
    using namespace std::chrono_literals;
    constexpr rlim_t kLimit = 96;
    Host host({"--log-level", "error"}, kLimit);
    const json start = json::parse(host.first_line());
    const std::string token = start.at("auth_token");
    const auto port = static_cast<std::uint16_t>(std::stoi(start.at("vadu_server").get<std::string>().substr(10)));
    const http_test::Headers auth = {{"Authorization", "Bearer " + token}};
    ASSERT_EQ(http_test::request(port, "GET", "/serial", auth).status, 200u);

    // Idle connections (the header time-out is 5 s: long enough) until the host has none left.
    std::vector<std::unique_ptr<http_test::Connection>> held;
    for (rlim_t i = 0; i < kLimit; ++i) held.push_back(std::make_unique<http_test::Connection>(port));
    const auto full_by = std::chrono::steady_clock::now() + 60s;  // only catches a hang
    while (open_descriptors(host.pid, kLimit) < kLimit && std::chrono::steady_clock::now() < full_by) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(open_descriptors(host.pid, kLimit), kLimit);

    // Accepting fails now; the loop that retries costs next to no CPU time.
    const auto cpu_before = cpu_time(host.pid);
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto cpu = cpu_time(host.pid) - cpu_before;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
    EXPECT_LT(cpu.count(), 0.25 * wall.count()) << "the accept loop spins";
    int status = 0;
    ASSERT_EQ(waitpid(host.pid, &status, WNOHANG), 0) << "the host ended";

    // Descriptors free up: the connections still waiting are taken, and new ones are served.
    held.clear();
    EXPECT_EQ(http_test::request(port, "GET", "/serial", auth).status, 200u);
    EXPECT_EQ(host.stop(SIGTERM), 0);
}

TEST(HttpHost, RefusesBadArguments) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--port", "x"}, std::vector<std::string>{"--log-level", "loud"},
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
