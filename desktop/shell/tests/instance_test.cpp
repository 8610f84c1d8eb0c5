// vadu-studio's two roads for commands from outside, with the real program (headless): a second
// invocation forwarding over the single-instance socket, raw exchanges on that socket, names
// held by other programs and users, and the CLI server's TCP sessions with its 5 s rule.
//
// Each test runs in a network namespace of its own (network_namespace.cpp), so the abstract
// name "vadu_studio.sock" of the programs it starts is theirs alone.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program.hpp"

using namespace shell_test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kGreeting = "VADU-STUDIO-CLI1\n";
const std::string kLineFeedSymbol = "\xE2\x90\x8A";
constexpr uid_t kNobody = 65534;

// --- Raw sockets, without allocation (also used in forked children) ------------------------------

void receive_limit(int fd, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

socklen_t abstract_address(const char* name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(name);
    std::memcpy(address.sun_path + 1, name, n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

int connect_local(const char* name = "vadu_studio.sock") {
    sockaddr_un address;
    const socklen_t size = abstract_address(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    receive_limit(fd, 10);
    return fd;
}

int listen_local(const char* name = "vadu_studio.sock") {
    sockaddr_un address;
    const socklen_t size = abstract_address(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    receive_limit(fd, 10);  // also limits accept
    return fd;
}

int connect_tcp(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    receive_limit(fd, 10);
    return fd;
}

bool send_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs `body` in a child process as the user "nobody" and returns its exit status (100 when
// the user cannot be taken). The child only makes system calls.
int as_nobody(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: sends `bytes` on a new connection and tells what came back: 0 nothing (the end of
// the stream, or a reset because the bytes were never read), 1 some bytes, 2 a failure. A peer
// that closes at once may do so before the bytes are out: the send then fails with EPIPE or a
// reset, which is silence too.
int send_and_expect_silence(int fd, const char* bytes) {
    if (fd < 0) return 2;
    if (!send_all(fd, bytes, std::strlen(bytes))) return errno == EPIPE || errno == ECONNRESET ? 0 : 2;
    char got[64];
    const ssize_t n = ::recv(fd, got, sizeof got, 0);
    if (n < 0 && errno == ECONNRESET) return 0;
    return n == 0 ? 0 : n > 0 ? 1 : 2;
}

// --- A client of the test ------------------------------------------------------------------------

class Client {
public:
    explicit Client(int fd) : fd_(fd) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes) { return send_all(fd_, bytes.data(), bytes.size()); }
    void end_writing() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }

    // The next line without its line feed; none at the end of the stream or after 10 s.
    std::optional<std::string> line() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!fill()) return std::nullopt;
        }
    }

    // Everything up to the end of the stream.
    std::string rest() {
        while (fill()) {}
        return std::exchange(buffer_, {});
    }

private:
    bool fill() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string buffer_;
};

// One request on a new connection to the running instance, then its whole answer.
std::string exchange(std::string_view request) {
    Client client(connect_local());
    if (!client.connected()) return "(no connection)";
    client.send(request);
    client.end_writing();
    return client.rest();
}

// --- The programs --------------------------------------------------------------------------------

bool logged(const Program& p, const std::string& target, const std::string& level, const std::string& message) {
    return p.log("full").find("[" + target + "][" + level + "] " + message + "\n") != std::string::npos;
}

// Still running (not reaped, so that Program::wait still sees the end).
bool running(const Program& p) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(p.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

struct ServerStart {
    std::string line;
    std::string token;
    unsigned short cli_port = 0;
};

// The JSON line of "server start" as the first instance printed it.
ServerStart server_start_line(Program& p) {
    ServerStart start;
    start.line = p.out_line();
    const json answer = json::parse(start.line, nullptr, false);
    if (!answer.is_object()) return start;
    start.token = answer.value("auth_token", "");
    const std::string cli = answer.value("cli_server", "");
    if (cli.starts_with("127.0.0.1:")) start.cli_port = static_cast<unsigned short>(std::stoi(cli.substr(10)));
    return start;
}

const std::string kShutdown = "VADU Studio shutting down. Exit code: ";

}  // namespace

// --- Forwarding --------------------------------------------------------------------------------------

TEST(SingleInstance, ASecondInvocationForwardsItsCommandLineAndEndsWithTheAnswersStatus) {
    Program first({"dev"});
    ASSERT_EQ(first.out_line(), "1");
    TempDir dir;
    dir.put("plan.cfg", "P0001 0001\n");
    const auto link = dir.path / "studio-link";
    std::filesystem::create_symlink(studio_bin(), link);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err_starts;
        std::string err_has = {};
        std::string program = studio_bin();
    };
    const std::string dir_text = dir.path.string();
    const std::vector<Case> cases = {
        {{"window", "list"}, 0, "[\"1\"]\n", ""},
        {{"window", "close", "9"}, 0, "", ""},
        // Relative to the second invocation's directory, not the first's.
        {{"plan.cfg"}, 0, "2\n", ""},
        {{"missing.cfg"}, 1, "", "error: File does not exist: " + dir_text + "/missing.cfg\n"},
        {{"\xFF.cfg"}, 1, "", "error: File does not exist: " + dir_text + "/\uFFFD.cfg\n"},
        {{"--version"}, 1, "", "vadu-studio 1.21.0\n\n"},
        {{"--help"}, 1, "", "A multipurpose VADU application\n", "Usage: vadu-studio <FILE>"},
        {{"--bogus"}, 1, "", "error: unexpected argument '--bogus' found", "Usage: studio-link", link.string()},
        {{}, 1, "", "error:"},
    };
    for (const auto& c : cases) {
        Program second(c.args, {.program = c.program, .cwd = dir.path});
        const auto end = second.wait();
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(end.status, c.status) << what << ": " << end.err;
        EXPECT_EQ(end.out, c.out) << what;
        EXPECT_TRUE(end.err.starts_with(c.err_starts)) << what << ": " << end.err;
        EXPECT_NE(end.err.find(c.err_has), std::string::npos) << what << ": " << end.err;
        if (c.status == 1) {
            EXPECT_TRUE(end.err.ends_with("\n\n")) << what << ": the text's own line feed and one more";
        }
        // The second process built no server of its own.
        EXPECT_EQ(second.log("vadu_server").find("Starting VADU Server"), std::string::npos) << what;
    }
    Program list({"window", "list"});
    EXPECT_EQ(list.wait().out, "[\"1\",\"2\"]\n");
    EXPECT_TRUE(running(first));

    // A second invocation whose working directory is gone cannot build its request.
    const auto gone = dir.path / "gone";
    std::filesystem::create_directory(gone);
    Program lost({"window", "list"}, {.cwd = gone});
    std::filesystem::remove(gone);
    const auto end = lost.wait();
    EXPECT_EQ(end.status, 101);
    EXPECT_NE(end.err.find("plugin `single-instance` failed to set up: Could not get working directory: "),
              std::string::npos)
        << end.err;
    EXPECT_TRUE(running(first));
}

// The files that the process has mapped (its /proc/<pid>/maps) whose names hold `part`.
bool maps_file(const Program& p, std::string_view part) {
    return read_file("/proc/" + std::to_string(p.pid()) + "/maps").find(part) != std::string::npos;
}

TEST(SingleInstance, TheToolkitIsLoadedOnlyForTheFirstWindowAndADisplayThatCannotBeOpenedLeavesItHeadless) {
    // A display is named, so the windows would be real ones, but nothing answers on it.
    const std::map<std::string, std::string> env = {
        {"VADU_STUDIO_HEADLESS", "0"}, {"DISPLAY", ":250"}, {"WAYLAND_DISPLAY", "vadu-studio-test-none"}};
    Program first({"server", "start"}, {.env = env});
    ASSERT_NE(server_start_line(first).cli_port, 0);
    Program list({"window", "list"}, {.env = env});
    const auto listed = list.wait();
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "[]\n");
    for (const char* library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "vadu-studio-webkit"}) {
        EXPECT_FALSE(maps_file(first, library)) << library;
    }

    Program dev({"dev"}, {.env = env});
    const auto opened = dev.wait();
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "1\n");
    EXPECT_TRUE(maps_file(first, "vadu-studio-webkit"));
    // The headless backend took over: its window records come on the control channel.
    const auto created = first.event("window-created");
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(created.value("label", ""), "1");
    EXPECT_NE(first.event("window-shown"), nullptr);
    EXPECT_TRUE(logged(first, "platform::app", "INFO", "No display could be opened: the windows are headless"));
    Program again({"window", "list"}, {.env = env});
    EXPECT_EQ(again.wait().out, "[\"1\"]\n");
    EXPECT_TRUE(running(first));
}

TEST(SingleInstance, ForwardedServerCommandsReachTheFirstInstancesServer) {
    Program first({"server", "start"});
    const auto start = server_start_line(first);
    ASSERT_NE(start.cli_port, 0) << start.line;
    Program again({"server", "start"});
    auto end = again.wait();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, start.line + "\n");  // the same server, token and API address
    Program stop({"server", "stop"});
    end = stop.wait();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "");
    // No window and no server: the first instance ends after the answer.
    EXPECT_EQ(first.wait().status, 0);
    EXPECT_TRUE(logged(first, "vadu_studio_lib", "INFO", kShutdown + "Some(0)"));
}

TEST(SingleInstance, RawRequestsAreAnsweredOnceAndInvalidOnesClosedWithoutAnAnswer) {
    Program first({"dev"});
    ASSERT_EQ(first.out_line(), "1");
    const std::string list = R"({"type":"ok","output":"[\"1\"]"})"
                             "\n";
    EXPECT_EQ(exchange(R"({"cwd":"/","args":["vadu-studio","window","list"],"extra":[1]})"
                       "\n"),
              list);
    EXPECT_EQ(exchange(R"([["vadu-studio","window","list"],"/"])"), list);  // at the end of the stream
    EXPECT_EQ(exchange(R"({"args":["vadu-studio","window","close","7"],"cwd":"/"})"
                       "\n"),
              R"({"type":"ok","output":null})"
              "\n");
    EXPECT_EQ(exchange(R"({"args":["vadu-studio","--version"],"cwd":"/"})"
                       "\n"),
              R"({"type":"err","message":"vadu-studio 1.21.0\n"})"
              "\n");
    // Exactly 1 MiB before the line feed is still a request; one byte more is not.
    const std::string head = R"({"args":["vadu-studio","window","list"],"cwd":"/","pad":")";
    const std::string full = head + std::string((1 << 20) - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(full.size(), 1u << 20);
    EXPECT_EQ(exchange(full + "\n"), list);
    const std::string over = head + std::string((1 << 20) - head.size() - 1, 'x') + "\"}";
    EXPECT_EQ(exchange(over + "\n"), "");
    EXPECT_EQ(exchange(std::string(3 << 20, ' ')), "");  // no line feed at all

    for (const std::string bad : {"not json\n", "\n", "",
                                  R"({"args":["vadu-studio","window","list"],"args":["x"],"cwd":"/"})"
                                  "\n",
                                  R"({"args":["vadu-studio","window","list"]})"
                                  "\n",
                                  R"({"args":["vadu-studio","window","list"],"cwd":"/"} x)"
                                  "\n",
                                  R"({"args":[1],"cwd":"/"})"
                                  "\n",
                                  "{\"args\":[\"vadu-studio\",\"window\",\"list\"],\"cwd\":\"/\xC0\"}\n"}) {
        EXPECT_EQ(exchange(bad), "") << bad;
    }
    // Still there, and none of it made it exit or log anything but the two long lines.
    EXPECT_EQ(exchange(R"({"args":["vadu-studio","window","list"],"cwd":"/"})"
                       "\n"),
              list);
    EXPECT_TRUE(running(first));
    const std::string log = first.log("full");
    EXPECT_EQ(log.find(kShutdown), std::string::npos);
    std::size_t records = 0;
    for (auto at = log.find("[vadu_studio_lib::single_instance]"); at != std::string::npos;
         at = log.find("[vadu_studio_lib::single_instance]", at + 1)) {
        ++records;
    }
    EXPECT_EQ(records, 2u) << log;
    EXPECT_TRUE(logged(first, "vadu_studio_lib::single_instance", "WARN",
                       "Closed a local socket connection whose request line is longer than 1 MiB"));
}

TEST(SingleInstance, ANameHeldByAProgramThatNeverAnswersFailsTheStartUp) {
    TempDir dir;
    for (const std::string answer : {"", "hello\n"}) {
        const int holder = listen_local();
        ASSERT_GE(holder, 0);
        Program p(answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{"window", "list"},
                  {.cwd = dir.path});
        const int connection = ::accept4(holder, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(connection, 0);
        receive_limit(connection, 10);
        Client client(connection);
        const auto request = client.line();
        json args = json::array({studio_bin()});
        if (!answer.empty()) args.insert(args.end(), {"window", "list"});
        EXPECT_EQ(request, R"({"args":)" + args.dump() + R"(,"cwd":")" + dir.path.string() + "\"}");
        // It waits for an answer as long as it takes.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(running(p));
        client.send(answer);
        client.close();
        const auto end = p.wait();
        EXPECT_EQ(end.status, 101);
        EXPECT_NE(end.err.find("error while building the application: plugin `single-instance` failed to set up: "
                               "Address already in use"),
                  std::string::npos)
            << end.err;
        EXPECT_EQ(end.out, "");
        ::close(holder);
    }
}

TEST(SingleInstance, ARequestDuringTheBuildWaitsForTheSetupStepAndAnEndInSetupLeavesTheNameFree) {
    TempDir dir;
    const auto record = dir.path / "steps";
    const auto probe = [&](std::vector<std::string> args) {
        return std::make_unique<Program>(std::move(args), ProgramOptions{.program = studio_probe(),
                                                                         .env = {{"VADU_PROBE_MODE", "slow-build"},
                                                                                 {"VADU_PROBE_RECORD", record.string()},
                                                                                 {"VADU_PROBE_DELAY_MS", "1500"}}});
    };
    const auto guard_set_up = [&] {
        for (int i = 0; i < 1000 && read_file(record).find("guard set up") == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        const bool seen = read_file(record).find("guard set up") != std::string::npos;
        std::filesystem::remove(record);
        return seen;
    };

    auto first = probe({"server", "start"});
    ASSERT_TRUE(guard_set_up());
    Program early({"window", "list"});  // arrives while the first is still being built
    auto end = early.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[]\n");
    EXPECT_NE(server_start_line(*first).cli_port, 0);
    Program stop({"server", "stop"});
    EXPECT_EQ(stop.wait().status, 0);
    EXPECT_EQ(first->wait().status, 0);

    // The first instance ends in its setup step: the waiting request is closed unanswered, and
    // the second process becomes the first instance itself.
    first = probe({"--bogus"});
    ASSERT_TRUE(guard_set_up());
    Program second({"window", "list"});
    EXPECT_EQ(first->wait().status, 2);
    end = second.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[]\n");
    EXPECT_NE(second.log("vadu_server").find("Starting VADU Server"), std::string::npos) << second.log("full");
}

TEST(SingleInstance, AnotherUserReachesNeitherRoadNorGetsACommandLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Program first({"server", "start"});
    const auto start = server_start_line(first);
    ASSERT_NE(start.cli_port, 0) << start.line;

    EXPECT_EQ(as_nobody([] {
                  return send_and_expect_silence(connect_local(),
                                                 R"({"args":["vadu-studio","server","start"],"cwd":"/"})"
                                                 "\n");
              }),
              0);
    EXPECT_TRUE(running(first));
    const unsigned short port = start.cli_port;
    EXPECT_EQ(
        as_nobody([port] { return send_and_expect_silence(connect_tcp(port), "VADU-STUDIO-CLI1\nserver start\n"); }),
        0);
    // That was the server's only client: it ends, and with it the application.
    EXPECT_EQ(first.wait().status, 0);
    EXPECT_TRUE(logged(first, "vadu_studio_lib::single_instance", "WARN",
                       "Closed a local socket connection of another user (uid 65534)"));
    const std::string log = first.log("full");
    EXPECT_NE(log.find("[vadu_studio_lib::cli_server][WARN] CLI server client 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find(" belongs to another user (uid 65534); closed\n"), std::string::npos) << log;
    EXPECT_TRUE(
        logged(first, "vadu_studio_lib::cli_server", "INFO", "CLI server shutting down (last connection closed)"));
    EXPECT_EQ(log.find("authenticated"), std::string::npos);

    // A name held by another user gets nothing from us.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(100);
        const int fd = listen_local();
        if (fd < 0 || ::write(ready[1], "r", 1) != 1) ::_exit(2);
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) ::_exit(3);
        receive_limit(connection, 10);
        char got[64];
        ::_exit(::recv(connection, got, sizeof got, 0) == 0 ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    Program second({"window", "list"});
    const auto end = second.wait();
    EXPECT_EQ(end.status, 101);
    EXPECT_NE(end.err.find("Address already in use"), std::string::npos) << end.err;
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(
        logged(second, "vadu_studio_lib::single_instance", "WARN",
               "The local socket vadu_studio.sock is held by another user (uid 65534); nothing was sent to it"));
    ::close(ready[0]);
    ::close(ready[1]);
}

// --- The CLI server ----------------------------------------------------------------------------------

TEST(CliServer, AnswersTheCommandLinesOfAScript) {
    TempDir dir;
    Program first({"server", "start"}, {.cwd = dir.path});
    const auto start = server_start_line(first);
    ASSERT_NE(start.cli_port, 0) << start.line;
    EXPECT_TRUE(std::regex_match(start.line,
                                 std::regex(R"(\{"auth_token":"[A-Za-z0-9+/]{43}=","cli_server":"127\.0\.0\.1:\d+",)"
                                            R"("vadu_server":"127\.0\.0\.1:\d+"\})")))
        << start.line;

    Client client(connect_tcp(start.cli_port));
    ASSERT_TRUE(client.connected());
    // Bytes that come with the greeting begin the first line.
    client.send(kGreeting + "window list\n");
    EXPECT_EQ(client.line(), "[]");
    client.send("dev\n");
    EXPECT_EQ(client.line(), "1");
    ASSERT_FALSE(first.event("window-shown").is_null());
    client.send("window list\r\n");
    EXPECT_EQ(client.line(), "[\"1\"]");
    // No answer for a blank line, for lines that cannot be split, and for commands without output.
    client.send("   \n\"open\n quote\"d\nwindow close 1\n");
    ASSERT_FALSE(first.event("window-destroyed").is_null());
    client.send("window list\n");
    EXPECT_EQ(client.line(), "[]");  // and the server kept the application
    client.send("--help\n");
    const auto help = client.line();
    ASSERT_TRUE(help);
    EXPECT_TRUE(
        help->starts_with("A multipurpose VADU application" + kLineFeedSymbol + kLineFeedSymbol + "Usage: vadu-studio"))
        << *help;
    EXPECT_TRUE(help->ends_with(kLineFeedSymbol)) << *help;
    client.send("dff \"missing unit.dff\" --serial /dev/ttyS0 --vadu-addr 0:1\n");
    const auto missing = client.line();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->starts_with("error: File does not exist: " + (dir.path / "missing unit.dff").string() +
                                     kLineFeedSymbol + kLineFeedSymbol + "Usage: vadu-studio"))
        << *missing;
    EXPECT_TRUE(missing->ends_with(kLineFeedSymbol + "For more information, try '--help'." + kLineFeedSymbol))
        << *missing;
    client.send("server start\n");
    EXPECT_EQ(client.line(), start.line);
    client.send("server stop\n");
    EXPECT_EQ(client.rest(), "");
    const auto end = first.wait();
    EXPECT_EQ(end.status, 0);

    const std::string log = first.log("full");
    EXPECT_TRUE(logged(first, "vadu_studio_lib::cli_server", "INFO",
                       "Starting CLI server on: 127.0.0.1:" + std::to_string(start.cli_port)));
    EXPECT_NE(log.find(" authenticated\n"), std::string::npos);
    EXPECT_NE(log.find(R"(: "dff \"missing unit.dff\" --serial /dev/ttyS0 --vadu-addr 0:1")"
                       "\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(logged(first, "vadu_studio_lib::cli_server", "WARN", "Missing end quote in argument"));
    EXPECT_TRUE(logged(first, "vadu_studio_lib::cli_server", "WARN", "Got \" during parsing of argument"));
    EXPECT_TRUE(logged(first, "vadu_studio_lib", "INFO", kShutdown + "Some(0)"));
    for (const char* file : {"full", "error", "vadu_server", "low_level_vadu", "frontend"}) {
        EXPECT_EQ(first.log(file).find(start.token), std::string::npos) << file;
    }
}

TEST(CliServer, EndsByItselfWithoutClientsOrAfterTheLastAndTakesTheApplicationWithIt) {
    // No client within 5 s.
    {
        const auto started = std::chrono::steady_clock::now();
        Program p({"server", "start"});
        ASSERT_NE(server_start_line(p).cli_port, 0);
        const auto end = p.wait();
        EXPECT_EQ(end.status, 0);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
        EXPECT_TRUE(logged(p, "vadu_studio_lib::cli_server", "INFO",
                           "CLI server shutting down (no connections within timeout)"));
        EXPECT_TRUE(logged(p, "vadu_studio_lib", "INFO", kShutdown + "Some(0)"));
    }
    // A wrong greeting: closed without a byte; it was the only client.
    {
        Program p({"server", "start"}, {.env = {{"VADU_STUDIO_CLI_GREETING", "HELLO-VADU-SERVER"}}});
        const auto start = server_start_line(p);
        Client client(connect_tcp(start.cli_port));
        client.send(kGreeting + "window list\n");
        EXPECT_EQ(client.rest(), "");
        EXPECT_EQ(p.wait().status, 0);
        EXPECT_TRUE(
            logged(p, "vadu_studio_lib::cli_server", "INFO", "CLI server shutting down (last connection closed)"));
        EXPECT_NE(p.log("full").find(" failed to authenticate\n"), std::string::npos);
    }
    // The greeting of the environment, and one of the wrong length (the default is kept).
    for (const auto& [set, greeting] : std::vector<std::pair<std::string, std::string>>{
             {"HELLO-VADU-SERVER", "HELLO-VADU-SERVER"}, {"SHORT", kGreeting}}) {
        Program p({"server", "start"}, {.env = {{"VADU_STUDIO_CLI_GREETING", set}}});
        Client client(connect_tcp(server_start_line(p).cli_port));
        client.send(greeting + "window list\n");
        EXPECT_EQ(client.line(), "[]") << set;
        client.close();
        EXPECT_EQ(p.wait().status, 0);
        EXPECT_EQ(logged(p, "vadu_studio_lib::cli_server", "WARN",
                         "VADU_STUDIO_CLI_GREETING is 5 bytes long, not 17; the default greeting is used"),
                  set == "SHORT");
    }
    // Two clients, one of which never greets, past the 5 s: the server ends with the last one.
    {
        Program p({"server", "start"});
        const auto port = server_start_line(p).cli_port;
        Client silent(connect_tcp(port));
        Client greeted(connect_tcp(port));
        greeted.send(kGreeting);
        std::this_thread::sleep_for(5500ms);
        EXPECT_TRUE(running(p));
        greeted.close();
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(running(p));
        silent.close();
        EXPECT_EQ(p.wait().status, 0);
        EXPECT_TRUE(
            logged(p, "vadu_studio_lib::cli_server", "INFO", "CLI server shutting down (last connection closed)"));
        EXPECT_NE(p.log("full").find("[ERROR] CLI server failed to read greeting from 127.0.0.1:"), std::string::npos);
        EXPECT_EQ(p.log("full").find("no connections within timeout"), std::string::npos);
    }
}
