#pragma once
// Runs vadu-studio (or the start-up probe) as a child process, headless, with its own data
// folder, and talks to the headless backend's control channel.
//
//   Program p({"dev"});                     // XDG_DATA_HOME is a fresh temporary folder
//   p.event("window-shown");                // the next such line of the control channel
//   p.send(R"({"op":"close","label":"1"})");
//   auto end = p.wait();                    // exit status, stdout, stderr
//   p.log("full");                          // the text of full.log

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace shell_test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vadu_studio_test_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return path / name;
    }
};

// What CTest hands the tests at run time (the built programs, the source tree); no path of a
// build is compiled into them.
inline std::string test_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
    return value;
}
inline std::string studio_bin() { return test_setting("VADU_STUDIO_BIN"); }
inline std::string studio_probe() { return test_setting("VADU_STUDIO_PROBE"); }

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Ended {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::string program = studio_bin();      // or studio_probe()
    std::map<std::string, std::string> env;  // added to (or replacing) the test's own
    fs::path cwd;                            // empty: the test's own
    fs::path data_home;                      // empty: a fresh temporary folder
};

class Program {
public:
    explicit Program(std::vector<std::string> args, ProgramOptions options = {}) : options_(std::move(options)) {
        if (options_.data_home.empty()) options_.data_home = data_.path;
        int out[2], err[2], control[2];
        if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control)) {
            throw std::runtime_error("pipes");
        }
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            const auto eq = kv.find('=');
            if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
        }
        env["XDG_DATA_HOME"] = options_.data_home.string();
        env["VADU_STUDIO_HEADLESS"] = "1";
        env["VADU_STUDIO_HEADLESS_CONTROL_FD"] = "3";
        for (auto& [k, v] : options_.env) env[k] = v;
        std::vector<std::string> env_lines;
        for (auto& [k, v] : env) env_lines.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& l : env_lines) envp.push_back(l.data());
        envp.push_back(nullptr);

        const std::string& path = options_.program;
        std::vector<std::string> argv_text{path};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_adddup2(&fa, control[1], 3);
        if (!options_.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options_.cwd.c_str());
        const int spawned = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        ::close(control[1]);
        out_ = out[0];
        err_ = err[0];
        control_ = control[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + path);
    }

    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_, control_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    const fs::path& data_home() const { return options_.data_home; }
    fs::path log_path(const std::string& name) const {
        return options_.data_home / "com.example.VaduStudio" / "logs" / (name + ".log");
    }
    std::string log(const std::string& name) const { return read_file(log_path(name)); }

    // The next control line whose "event" is `name`; null after a minute (a hang) or when the channel ends.
    nlohmann::json event(std::string_view name) {
        const std::string line = event_line(name);
        if (line.empty()) return nullptr;
        return nlohmann::json::parse(line);
    }

    // The same line as the program wrote it; empty after a minute or when the channel ends.
    std::string event_line(std::string_view name) {
        for (;;) {
            std::string line = read_line(control_, control_buffer_);
            if (line.empty()) return line;
            auto value = nlohmann::json::parse(line, nullptr, false);
            if (value.is_object() && value.value("event", "") == name) return line;
        }
    }

    // The next control line of any event; empty after `limit` or when the channel ends.
    std::string control_line(std::chrono::milliseconds limit = kLineWait) {
        return read_line(control_, control_buffer_, limit);
    }

    void send(std::string line) {
        line += '\n';
        if (::send(control_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("control channel closed");
        }
    }

    // The next line on stdout (a minute at most).
    std::string out_line() { return read_line(out_, out_buffer_); }

    void signal(int sig) { kill(pid_, sig); }

    // Waits for the end (a minute at most, which only catches a hang, then kills), collecting the
    // rest of stdout and stderr.
    Ended wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        Ended ended;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            drain(out_, out_buffer_);
            drain(err_, err_buffer_);
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        drain(out_, out_buffer_);
        drain(err_, err_buffer_);
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ended.out = std::move(out_buffer_);
        ended.err = std::move(err_buffer_);
        return ended;
    }

private:
    // Reads what is there without waiting.
    static void drain(int fd, std::string& buffer) {
        char chunk[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // How long a line is awaited unless the caller says otherwise (it only catches a hang).
    static constexpr std::chrono::minutes kLineWait{1};

    static std::string read_line(int fd, std::string& buffer, std::chrono::milliseconds limit = kLineWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    TempDir data_;
    ProgramOptions options_;
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1, control_ = -1;
    std::string out_buffer_, err_buffer_, control_buffer_;
};

}  // namespace shell_test
