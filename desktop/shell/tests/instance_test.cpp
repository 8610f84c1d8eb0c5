// vadu-studio's two roads for commands from outside, with the real program (headless): a second
// invocation forwarding over the single-instance socket, raw exchanges on that socket, names
// held by other programs and users, and the CLI server's TCP sessions with its 5 s rule.
//
// Each test runs with a runtime folder of its own (network_namespace.cpp), so the single-instance
// socket of the programs it starts, $XDG_RUNTIME_DIR/vadu-studio/vadu_studio.sock, is theirs alone.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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

// This test process's runtime folder (network_namespace.cpp), the folder of the single-instance
// socket in a runtime folder, and the socket in that.
std::string own_runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder ? folder : "";
}
std::string socket_folder(const std::string& runtime_folder = own_runtime_folder()) {
    return runtime_folder + "/vadu-studio";
}
std::string socket_path(const std::string& runtime_folder = own_runtime_folder()) {
    return socket_folder(runtime_folder) + "/vadu_studio.sock";
}

// The socket's folder as the program makes it, for a test that takes the name first.
void make_socket_folder() { ::mkdir(socket_folder().c_str(), 0700); }

socklen_t file_address(const char* path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t n = std::min(std::strlen(path), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, path, n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
}

// -1 when the connection cannot be made, with errno telling why.
int connect_local(const char* path) {
    sockaddr_un address;
    const socklen_t size = file_address(path, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        errno = error;
        return -1;
    }
    receive_limit(fd, 10);
    return fd;
}
int connect_local() { return connect_local(socket_path().c_str()); }

// -1 when the socket cannot be bound, with errno telling why.
int listen_local(const char* path) {
    sockaddr_un address;
    const socklen_t size = file_address(path, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        errno = error;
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

// Takes the user "nobody" for good; false when it cannot be taken.
bool become_nobody() {
    return ::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Takes the user "nobody" while file access stays root's (the file-system uid): a process of
// another user that yet reaches the files of ours, as only the peer's credentials can tell it
// apart. False when it cannot be taken.
bool become_nobody_with_our_files() {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(0, kNobody, 0) != 0) return false;
    ::setfsuid(0);
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == 0 && ::geteuid() == kNobody;
}

// Runs `body` in a child process as the user "nobody" (`become` takes it) and returns its exit
// status (100 when the user cannot be taken). The child only makes system calls.
int as_nobody(const std::function<int()>& body, bool (*become)() = become_nobody) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become()) ::_exit(100);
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

// Whether the start-up probe has noted that its single-instance guard is set up (a minute at most):
// the record is read again each time the probe closes a file it wrote in the record's folder. The
// note is taken away, so that the next probe's can be waited for.
bool guard_set_up(const std::filesystem::path& record) {
    const auto noted = [&] { return read_file(record).find("guard set up") != std::string::npos; };
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, record.parent_path().c_str(), IN_CLOSE_WRITE) < 0) {
        ADD_FAILURE() << "inotify: " << std::strerror(errno);
        if (watch >= 0) ::close(watch);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool seen = noted();
    while (!seen) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{watch, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            [[maybe_unused]] auto n = ::read(watch, events, sizeof events);
        }
        seen = noted();
    }
    ::close(watch);
    std::filesystem::remove(record);
    return seen;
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
    const auto port = server_start_line(first).cli_port;
    ASSERT_NE(port, 0);
    // Without a client the server, and with it the instance, would end after 5 s.
    Client keeper(connect_tcp(port));
    ASSERT_TRUE(keeper.send(kGreeting));
    Program list({"window", "list"}, {.env = env});
    const auto listed = list.wait();
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "[]\n");
    for (const char* library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "vadu-studio-webkit"}) {
        EXPECT_FALSE(maps_file(first, library)) << library;
    }

    Program dev({"dev"}, {.env = env});
    const auto opened = dev.wait();
    EXPECT_EQ(opened.status, 0) << opened.err << "\nThe first instance's log:\n" << first.log("full");
    EXPECT_EQ(opened.out, "1\n");
    EXPECT_TRUE(maps_file(first, "vadu-studio-webkit"));
    // The headless backend took over: its window records come on the control channel.
    const auto created = first.event("window-created");
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(created.value("label", ""), "1");
    EXPECT_NE(first.event("window-shown"), nullptr);
    EXPECT_TRUE(logged(first, "desktop_app", "INFO", "No display could be opened: the windows are headless"));
    Program again({"window", "list"}, {.env = env});
    EXPECT_EQ(again.wait().out, "[\"1\"]\n");
    EXPECT_TRUE(running(first));
}

TEST(SingleInstance, ForwardedServerCommandsReachTheFirstInstancesServer) {
    Program first({"server", "start"});
    const auto start = server_start_line(first);
    ASSERT_NE(start.cli_port, 0) << start.line;
    // Holds the server (and the instance) up past its 5 s without clients, until it is stopped.
    Client keeper(connect_tcp(start.cli_port));
    ASSERT_TRUE(keeper.send(kGreeting));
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

// A burst of clients that each send an unterminated line of almost 1 MiB and then end their side:
// each half line is read to its end and closed without an answer, and a forwarded command line
// sent behind them is answered.
TEST(SingleInstance, HalfLinesThatEndWithTheirConnectionAreClosedUnansweredAndHoldUpNoOtherRequest) {
    Program first({"dev"});
    ASSERT_EQ(first.out_line(), "1");
    const std::string half =
        R"({"args":["vadu-studio","window","list"],"cwd":"/","pad":")" + std::string((std::size_t{1} << 20) - 64, 'x');
    std::vector<std::unique_ptr<Client>> storm;
    for (int i = 0; i < 9; ++i) {  // more than the shell has threads on most machines
        const int fd = connect_local();
        receive_limit(fd, 120);  // only catches a hang: each is closed once its line is read
        storm.push_back(std::make_unique<Client>(fd));
        ASSERT_TRUE(storm.back()->connected());
    }
    for (auto& client : storm) ASSERT_TRUE(client->send(half));
    for (auto& client : storm) client->end_writing();
    Program list({"window", "list"});
    const auto end = list.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[\"1\"]\n");
    for (auto& client : storm) EXPECT_EQ(client->rest(), "");
    EXPECT_TRUE(running(first));
}

TEST(SingleInstance, ANameHeldByAProgramThatNeverAnswersFailsTheStartUp) {
    TempDir dir;
    make_socket_folder();
    for (const std::string answer : {"", "hello\n"}) {
        const int holder = listen_local(socket_path().c_str());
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
        ::unlink(socket_path().c_str());
    }
}

TEST(SingleInstance, AWindowAskedForDuringTheBuildOpensAfterTheFirstInstancesOwn) {
    TempDir dir;
    const auto record = dir.path / "steps";
    Program first({"dev"}, {.program = studio_probe(),
                            .env = {{"VADU_PROBE_MODE", "slow-build"},
                                    {"VADU_PROBE_RECORD", record.string()},
                                    {"VADU_PROBE_DELAY_MS", "1500"}}});
    ASSERT_TRUE(guard_set_up(record));
    Program early({"dev"});  // waits in the first instance until its own command has come back
    EXPECT_EQ(first.out_line(), "1");
    const auto end = early.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "2\n");
    EXPECT_TRUE(running(first));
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

    auto first = probe({"server", "start"});
    ASSERT_TRUE(guard_set_up(record));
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
    ASSERT_TRUE(guard_set_up(record));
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

    // Our own client, there from the start, is the one the server waits for; a CLI connection of
    // another user is closed before anything is read from it.
    const unsigned short port = start.cli_port;
    Client own(connect_tcp(port));
    ASSERT_TRUE(own.connected());
    EXPECT_EQ(
        as_nobody([port] { return send_and_expect_silence(connect_tcp(port), "VADU-STUDIO-CLI1\nserver start\n"); }),
        0);
    // The socket's folder lets nobody else in; a process of another user that reaches our files
    // all the same is closed unanswered.
    const std::string path = socket_path();
    EXPECT_EQ(as_nobody([&path] { return connect_local(path.c_str()) < 0 && errno == EACCES ? 0 : 1; }), 0);
    EXPECT_EQ(as_nobody(
                  [&path] {
                      return send_and_expect_silence(connect_local(path.c_str()),
                                                     R"({"args":["vadu-studio","server","start"],"cwd":"/"})"
                                                     "\n");
                  },
                  become_nobody_with_our_files),
              0);
    own.send(kGreeting + "window list\n");
    EXPECT_EQ(own.line(), "[]");
    own.close();
    // That was the server's last client: it ends, and with it the application.
    EXPECT_EQ(first.wait().status, 0);
    EXPECT_TRUE(logged(first, "vadu_studio_lib::single_instance", "WARN",
                       "Closed a local socket connection of another user (uid 65534)"));
    const std::string log = first.log("full");
    EXPECT_NE(log.find("[vadu_studio_lib::cli_server][WARN] CLI server client 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find(" belongs to another user (uid 65534); closed\n"), std::string::npos) << log;
    EXPECT_TRUE(
        logged(first, "vadu_studio_lib::cli_server", "INFO", "CLI server shutting down (last connection closed)"));
    // Only our own client got as far as the greeting.
    const auto greeted = log.find(" authenticated\n");
    EXPECT_NE(greeted, std::string::npos) << log;
    EXPECT_EQ(log.find(" authenticated\n", greeted + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to read greeting"), std::string::npos) << log;

    // A listener of another user in our folder gets nothing from us.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (!become_nobody_with_our_files()) ::_exit(100);
        ::unlink(path.c_str());  // the first instance's file
        const int fd = listen_local(path.c_str());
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

// --- The socket's folder ------------------------------------------------------------------------

struct FileState {
    bool exists = false;
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
};

FileState file_state(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true, st.st_mode, st.st_uid};
}

bool is_socket_file(const std::string& path) { return S_ISSOCK(file_state(path).mode); }

const std::string kSetUpFailed = "error while building the application: plugin `single-instance` failed to set up: ";
const std::string kFolderReason = "; the single-instance socket is kept only in a folder of this user alone";

TEST(SingleInstanceFolder, TheSocketLiesInAFolderOfThisUserAloneUnderTheRuntimeOrTheTemporaryFolder) {
    Program first({"dev"});
    ASSERT_EQ(first.out_line(), "1");
    const auto folder = file_state(socket_folder());
    EXPECT_TRUE(S_ISDIR(folder.mode));
    EXPECT_EQ(folder.mode & 07777, 0700u);
    EXPECT_EQ(folder.owner, ::geteuid());
    EXPECT_TRUE(is_socket_file(socket_path()));

    // Without a runtime folder the temporary folder holds it, named after the user: an instance
    // of its own, which the invocations of the same settings reach.
    TempDir temp;
    const ProgramOptions without_runtime{.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path.string()}}};
    Program other({"dev"}, without_runtime);
    EXPECT_EQ(other.out_line(), "1");
    const std::string own = temp.path.string() + "/vadu-studio-" + std::to_string(::geteuid());
    EXPECT_EQ(file_state(own).mode & 07777, 0700u);
    EXPECT_TRUE(is_socket_file(own + "/vadu_studio.sock"));
    Program list({"window", "list"}, without_runtime);
    EXPECT_EQ(list.wait().out, "[\"1\"]\n");
    Program list_first({"window", "list"});
    EXPECT_EQ(list_first.wait().out, "[\"1\"]\n");
    EXPECT_TRUE(running(first));
    EXPECT_TRUE(running(other));
}

TEST(SingleInstanceFolder, AFolderThatIsNotThisUsersAloneFailsTheStartUpWithItsReasonAndIsLeftAsItIs) {
    struct Case {
        std::string what;
        std::function<void(const std::string& folder)> make;  // what stands at the folder's path
        std::string reason;                                   // "{}" stands for the folder's path
        bool needs_root = false;
    };
    const auto folder_with = [](mode_t mode) {
        return [mode](const std::string& f) {
            ::mkdir(f.c_str(), 0700);
            ::chmod(f.c_str(), mode);
        };
    };
    const std::vector<Case> cases = {
        {"open to all", folder_with(0755), "The folder {} is open to other users (mode 0755, not 0700)"},
        {"open to the group", folder_with(0750), "The folder {} is open to other users (mode 0750, not 0700)"},
        {"a symbolic link",
         [](const std::string& f) {
             ::mkdir((f + ".real").c_str(), 0700);
             if (::symlink((f + ".real").c_str(), f.c_str()) != 0) std::perror("symlink");
         },
         "{} is a symbolic link, not a folder"},
        {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, "{} is not a folder"},
        {"another user's",
         [](const std::string& f) {
             ::mkdir(f.c_str(), 0700);
             if (::chown(f.c_str(), kNobody, kNobody) != 0) std::perror("chown");
         },
         "The folder {} belongs to another user (uid 65534)", true},
    };
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        TempDir runtime;
        const std::string folder = socket_folder(runtime.path.string());
        c.make(folder);
        const FileState before = file_state(folder);
        Program p({"window", "list"}, {.env = {{"XDG_RUNTIME_DIR", runtime.path.string()}}});
        const auto end = p.wait();
        EXPECT_EQ(end.status, 101) << c.what;
        EXPECT_EQ(end.out, "") << c.what;
        std::string reason = c.reason;
        reason.replace(reason.find("{}"), 2, folder);
        EXPECT_NE(end.err.find(kSetUpFailed + reason + kFolderReason + "\n"), std::string::npos)
            << c.what << ": " << end.err;
        const FileState after = file_state(folder);
        EXPECT_EQ(after.mode, before.mode) << c.what;
        EXPECT_EQ(after.owner, before.owner) << c.what;
    }
    // A runtime folder that does not exist is not made.
    TempDir runtime;
    const std::string missing = runtime.path.string() + "/missing";
    Program p({"window", "list"}, {.env = {{"XDG_RUNTIME_DIR", missing}}});
    const auto end = p.wait();
    EXPECT_EQ(end.status, 101);
    EXPECT_NE(end.err.find(kSetUpFailed + "The folder " + missing +
                           "/vadu-studio cannot be made: No such file or directory" + kFolderReason),
              std::string::npos)
        << end.err;
    EXPECT_FALSE(file_state(missing).exists);
}

TEST(SingleInstanceFolder, AnotherUsersSquattingInTheTemporaryFolderTakesNothingOfOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A temporary folder like /tmp: everybody may make things in it, nobody may remove another's.
    TempDir temp;
    ::chmod(temp.path.c_str(), 01777);
    const ProgramOptions options{.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path.string()}}};
    const std::string folder = temp.path.string() + "/vadu-studio-0";
    const std::string path = folder + "/vadu_studio.sock";

    Program first({"dev"}, options);
    ASSERT_EQ(first.out_line(), "1");
    // Each attempt of the other user fails; the child's status has a bit for each that did not.
    const std::string elsewhere = temp.path.string() + "/taken";
    const std::string inside = folder + "/planted";
    const int succeeded = as_nobody([&] {
        int bits = 0;
        if (connect_local(path.c_str()) >= 0) bits |= 1;
        if (listen_local(inside.c_str()) >= 0) bits |= 2;
        if (::unlink(path.c_str()) == 0) bits |= 4;
        if (::rename(folder.c_str(), elsewhere.c_str()) == 0) bits |= 8;
        if (::rmdir(folder.c_str()) == 0) bits |= 16;
        if (::chmod(folder.c_str(), 0777) == 0) bits |= 32;
        return bits;
    });
    EXPECT_EQ(succeeded, 0);
    Program list({"window", "list"}, options);
    auto end = list.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[\"1\"]\n");

    // A folder of our name that the other user made first, or a link of that name to a folder of
    // theirs, is refused with its reason: nothing of ours is put there.
    for (const bool link : {false, true}) {
        TempDir other_temp;
        ::chmod(other_temp.path.c_str(), 01777);
        const std::string squatted = other_temp.path.string() + "/vadu-studio-0";
        const std::string theirs = other_temp.path.string() + "/theirs";
        ASSERT_EQ(as_nobody([&] {
                      if (::mkdir(theirs.c_str(), 0777) != 0) return 1;
                      return link ? (::symlink(theirs.c_str(), squatted.c_str()) == 0 ? 0 : 2)
                                  : (::mkdir(squatted.c_str(), 0700) == 0 ? 0 : 3);
                  }),
                  0);
        Program p({"dev"}, {.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", other_temp.path.string()}}});
        end = p.wait();
        EXPECT_EQ(end.status, 101) << link;
        EXPECT_NE(
            end.err.find(kSetUpFailed + (link ? squatted + " is a symbolic link, not a folder"
                                              : "The folder " + squatted + " belongs to another user (uid 65534)")),
            std::string::npos)
            << end.err;
        EXPECT_TRUE(std::filesystem::is_empty(theirs));
    }
    EXPECT_TRUE(running(first));
}

TEST(SingleInstanceFolder, TheSocketOfAKilledInstanceIsReplacedAndOfStartsAtOnceOneListens) {
    Program killed({"dev"});
    ASSERT_EQ(killed.out_line(), "1");
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
    ASSERT_TRUE(is_socket_file(socket_path()));  // left behind

    // Three at once: one becomes the instance (window 1), the others hand it their command lines.
    std::vector<std::unique_ptr<Program>> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(std::make_unique<Program>(std::vector<std::string>{"dev"}));
    std::vector<std::string> labels;
    std::size_t instance = starts.size();
    for (std::size_t i = 0; i < starts.size(); ++i) {
        labels.push_back(starts[i]->out_line());
        if (labels.back() == "1") instance = i;
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_LT(instance, starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (i == instance) continue;
        EXPECT_EQ(starts[i]->wait().status, 0) << i;
    }
    EXPECT_TRUE(running(*starts[instance]));
    Program list({"window", "list"});
    EXPECT_EQ(list.wait().out, "[\"1\",\"2\",\"3\"]\n");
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

// Another user opens 3,000 connections to the CLI server and holds them: each is closed unread
// and unanswered, and our own client, which connects behind all of them, is answered while they
// are still held. Neither keeps the server running: it ends with our last client.
TEST(CliServer, ItsOwnUserIsServedWhileAnotherUserHoldsThousandsOfConnections) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr int kForeign = 3000;
    Program p({"server", "start"});
    const auto port = server_start_line(p).cli_port;
    ASSERT_NE(port, 0);
    Client keeper(connect_tcp(port));  // holds the server up past its 5 s without clients
    ASSERT_TRUE(keeper.send(kGreeting));

    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t flood = ::fork();
    if (flood == 0) {
        // The connections, then word that they stand; once told, how many of them the server
        // has not closed without a byte (0: all).
        const rlim_t room = kForeign + 64;
        const rlimit files{room, room};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || !become_nobody()) ::_exit(200);
        std::vector<int> held;
        for (int i = 0; i < kForeign; ++i) {
            const int fd = connect_tcp(port);
            if (fd < 0) ::_exit(201);
            receive_limit(fd, 120);
            held.push_back(fd);
        }
        if (::write(ready[1], "r", 1) != 1) ::_exit(202);
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(203);
        int open = 0;
        for (const int fd : held) {
            char got;
            const ssize_t n = ::recv(fd, &got, 1, 0);
            if (n != 0 && !(n < 0 && errno == ECONNRESET)) ++open;
        }
        ::_exit(std::min(open, 199));
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's connections were not made";

    const int own_fd = connect_tcp(port);
    receive_limit(own_fd, 120);  // only catches a hang
    Client own(own_fd);
    ASSERT_TRUE(own.send(kGreeting + "window list\n"));
    EXPECT_EQ(own.line(), "[]");
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ::waitpid(flood, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(ready[0]);
    ::close(go[1]);

    EXPECT_TRUE(running(p));
    own.close();
    keeper.close();
    EXPECT_EQ(p.wait().status, 0);
    const std::string log = p.log("full");
    std::size_t closed = 0;
    for (auto at = log.find(" belongs to another user (uid 65534); closed\n"); at != std::string::npos;
         at = log.find(" belongs to another user (uid 65534); closed\n", at + 1)) {
        ++closed;
    }
    EXPECT_EQ(closed, static_cast<std::size_t>(kForeign));
    // Only our two clients got as far as the greeting.
    std::size_t greeted = 0;
    for (auto at = log.find(" authenticated\n"); at != std::string::npos; at = log.find(" authenticated\n", at + 1)) {
        ++greeted;
    }
    EXPECT_EQ(greeted, 2u);
    EXPECT_TRUE(logged(p, "vadu_studio_lib::cli_server", "INFO", "CLI server shutting down (last connection closed)"));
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
