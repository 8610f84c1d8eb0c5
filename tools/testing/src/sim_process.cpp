/*
 * Starts the simulator as a python3 child and exchanges lines of JSON with it: a socket pair
 * carries commands to its stdin, a pipe brings answers back from its stdout. The constructor takes
 * the start line off that pipe before a command can be sent. After that each request goes through
 * try_command, which writes one line and reads one line. Answers carry no tag that is checked
 * here, so they are matched to commands purely by order, and nothing locks the descriptors or the
 * read buffer: two threads must not use one object at the same time.
 */
#include "vadu_testing/sim_process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vadu_testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Takes the descriptor by reference and leaves -1 behind, so a second call does nothing and the
// checks for a negative descriptor in write_line and read_line hold.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::string sim_script() {
    const char* p = std::getenv("VADU_SIM_SCRIPT");
    if (p == nullptr || *p == '\0') throw SimError("VADU_SIM_SCRIPT does not name tools/vadu-sim/vadu-sim");
    return p;
}

}  // namespace

SimProcess::SimProcess(const nlohmann::json& config, std::vector<std::string> flags, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
    const std::string script = sim_script();
    // stdin is one end of a socket pair so writes can say MSG_NOSIGNAL: a simulator
    // that died gives EPIPE here, not a SIGPIPE that kills the test binary.
    int in_pair[2];
    // Close-on-exec matters for the end kept here: a copy inherited by another child would hold
    // the simulator's stdin open, and closing ours would no longer give it EOF.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) {
        throw SimError(errno_text("socketpair", errno));
    }
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        int err = errno;
        ::close(in_pair[0]);
        ::close(in_pair[1]);
        throw SimError(errno_text("pipe2", err));
    }

    // -S: the simulator needs nothing beyond the standard library, so its start skips the
    // site packages and whatever their start-up files import.
    std::vector<std::string> args = {
        "python3", "-B", "-S", script, "--config-json", config.is_null() ? std::string("{}") : config.dump()};
    args.insert(args.end(), flags.begin(), flags.end());
    // These pointers lead into the strings of args, so args must not change or go away before the
    // last spawn call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps these two
    // while the original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, in_pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    pid_t pid = -1;
    // At real-time priority from its first instruction where this process may start one so
    // (the simulator asks for it itself too); as any process otherwise.
    posix_spawnattr_t real_time;
    posix_spawnattr_init(&real_time);
    sched_param lowest{};
    lowest.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    posix_spawnattr_setschedpolicy(&real_time, SCHED_FIFO);
    posix_spawnattr_setschedparam(&real_time, &lowest);
    // Without this flag the policy and priority set above would be ignored.
    posix_spawnattr_setflags(&real_time, POSIX_SPAWN_SETSCHEDULER);
    int rc = ::posix_spawnp(&pid, "python3", &actions, &real_time, argv.data(), environ);
    posix_spawnattr_destroy(&real_time);
    // posix_spawnp returns its error number instead of setting errno. These two mean that the
    // scheduling request may have been refused, so the second try goes without the attributes;
    // other errors are reported below.
    if (rc == EPERM || rc == EINVAL) rc = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pair[1]);
    ::close(out_pipe[1]);
    // The child's ends are closed in this process by now. A write end of the stdout pipe kept here
    // would stop read_line from ever seeing end of file once the simulator exits.
    to_child_ = in_pair[0];
    from_child_ = out_pipe[0];
    if (rc != 0) {
        close_fd(to_child_);
        close_fd(from_child_);
        throw SimError(errno_text("posix_spawnp python3", rc));
    }
    pid_ = pid;

    // The destructor does not run for a constructor that throws, so both handlers below must end
    // and reap the child themselves.
    try {
        std::string line = read_line();
        ready_ = nlohmann::json::parse(line);
        serial_path_ = ready_.value("serial", "");
        gateway_ = ready_.value("gateway", "");
        if (!gateway_.empty()) {
            auto colon = gateway_.rfind(':');
            if (colon == std::string::npos) throw SimError("bad gateway address " + gateway_);
            gateway_host_ = gateway_.substr(0, colon);
            gateway_port_ = static_cast<std::uint16_t>(std::stoi(gateway_.substr(colon + 1)));
        }
    } catch (const nlohmann::json::exception& e) {
        shut_down();
        throw SimError(std::string("bad start line from the simulator: ") + e.what());
    } catch (...) {
        shut_down();
        throw;
    }
}

SimProcess::~SimProcess() { shut_down(); }

// Checks every 10 ms for up to 2 s whether the child has gone, then kills it and waits without a
// limit. When exit_text has already reaped it, pid_ is -1 and just the descriptors are closed.
void SimProcess::shut_down() {
    close_fd(to_child_);  // EOF on its stdin ends the simulator
    if (pid_ > 0) {
        auto give_up = Clock::now() + std::chrono::seconds(2);
        int status = 0;
        while (true) {
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) break;
            if (Clock::now() >= give_up) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    // Closed after the reaping, so that output written while the simulator is ending does not meet
    // a broken pipe.
    close_fd(from_child_);
}

// Waits up to 50 times 10 ms, half a second, for an exit status to put in an error message.
// Reaping here clears pid_, so that shut_down cannot later signal a process that was given the
// same id.
std::string SimProcess::exit_text() {
    if (pid_ <= 0) return "the simulator is not running";
    int status = 0;
    // Give it a moment to finish exiting after closing its stdout.
    for (int i = 0; i < 50; ++i) {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) {
                return "the simulator exited with status " + std::to_string(WEXITSTATUS(status));
            }
            if (WIFSIGNALED(status)) {
                return "the simulator was killed by signal " + std::to_string(WTERMSIG(status));
            }
            return "the simulator ended";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the simulator closed its stdout";
}

void SimProcess::write_line(const std::string& line) {
    if (to_child_ < 0) throw SimError("the simulator is not running");
    std::string data = line + "\n";
    std::size_t done = 0;
    // One deadline for the whole line, however many partial sends it takes.
    auto deadline = Clock::now() + timeout_;
    while (done < data.size()) {
        // MSG_DONTWAIT makes a full socket buffer return EAGAIN instead of blocking, so the wait
        // happens in the poll below, which the deadline bounds.
        ssize_t n = ::send(to_child_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) throw SimError("timed out writing to the simulator");
            pollfd p{to_child_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        throw SimError(errno_text("writing to the simulator", errno) + " (" + exit_text() + ")");
    }
}

std::string SimProcess::read_line() {
    if (from_child_ < 0) throw SimError("the simulator is not running");
    auto deadline = Clock::now() + timeout_;
    while (true) {
        // One read may bring more than a line, or part of one. Whatever follows the newline stays
        // in buffer_ for the next call, so the buffer is searched before the pipe is polled.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            throw SimError("no answer from the simulator within " + std::to_string(timeout_.count()) + " ms");
        }
        pollfd p{from_child_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) throw SimError(errno_text("poll", errno));
        // A time-out or an interrupted poll goes back to the top, where the remaining time decides
        // whether to throw.
        if (r <= 0) continue;
        char chunk[65536];
        ssize_t n = ::read(from_child_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SimError(errno_text("reading from the simulator", errno));
        // End of file: the simulator has closed its stdout. An unfinished line still in buffer_ is
        // not returned.
        if (n == 0) throw SimError(exit_text());
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

nlohmann::json SimProcess::try_command(const nlohmann::json& cmd) {
    write_line(cmd.dump());
    std::string line = read_line();
    try {
        return nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        throw SimError("bad answer from the simulator: " + line);
    }
}

nlohmann::json SimProcess::command(const nlohmann::json& cmd) {
    nlohmann::json answer = try_command(cmd);
    // An answer without an "ok" field counts as a refusal too.
    if (!answer.value("ok", false)) {
        throw SimError("simulator refused " + cmd.dump() + ": " +
                       answer.value("error", std::string("(no error text)")));
    }
    return answer;
}

nlohmann::json SimProcess::wire_log() { return command({{"cmd", "log"}}).at("entries"); }

nlohmann::json SimProcess::wait_log(const nlohmann::json& match, std::size_t count,
                                    const std::vector<std::string>& has) {
    // The simulator does the waiting, so this is a single command. Its 30 s limit lies below the
    // default one-minute limit of read_line; an object built with a timeout under 30 s may give up
    // here first.
    return command({{"cmd", "wait_log"}, {"match", match}, {"has", has}, {"count", count}, {"timeout_ms", 30000}})
        .at("entries");
}

void SimProcess::clear_log() { command({{"cmd", "clear_log"}}); }

int SimProcess::set_fault(const nlohmann::json& fault) {
    // Works on a copy, so the caller's fault stays as it was; a "cmd" key already in it is
    // replaced.
    nlohmann::json cmd = fault;
    cmd["cmd"] = "set_fault";
    return command(cmd).at("id").get<int>();
}

std::uint16_t SimProcess::get_memory(const std::string& addr, const std::string& mem, int param) {
    return command({{"cmd", "get_memory"}, {"addr", addr}, {"mem", mem}, {"param", param}})
        .at("value")
        .get<std::uint16_t>();
}

}  // namespace vadu_testing
