// The process road: the probe program parses its own arguments; what it prints where, and the
// status it ends with.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Each test starts the probe as a real child process through run_probe and compares its exit
// status and captured streams with the expected text. The fixture gives the child a fresh
// directory holding one input file, and that directory also receives the two capture files. The
// child inherits the test's environment through environ, which C linkage ties to the C library's
// variable even inside this unnamed namespace.
extern "C" char** environ;

// A status of -1 means the probe gave no exit code: the pipe or spawn failed, or a signal ended
// it. Exit codes run from 0 to 255, so the two can't be confused.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the probe with `argv0` as its program name, in `cwd`, stdout and stderr to files (or
// both to a pipe that nobody reads when `closed_pipe`).
Outcome run_probe(const std::string& argv0, std::vector<std::string> words, const fs::path& cwd,
                  bool closed_pipe = false) {
    // Use an absolute path: the child changes directory before it executes the probe, and
    // posix_spawn does no PATH search.
    const char* probe_path = std::getenv("DESKTOP_CLI_PROBE");  // the built probe, from CTest
    if (probe_path == nullptr || *probe_path == '\0') throw std::runtime_error("DESKTOP_CLI_PROBE is not set");
    const fs::path probe = probe_path;
    const fs::path out = cwd / "stdout.txt";
    const fs::path err = cwd / "stderr.txt";
    std::vector<std::string> args{argv0};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of args, so args must be complete before this loop and
    // stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (closed_pipe) {
        if (::pipe(pipe_fds) != 0) return {};
        ::close(pipe_fds[0]);
        // With the read end already closed, the child's writes to either stream raise SIGPIPE, or
        // fail with EPIPE if it ignores that signal.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // File actions run in the order added, so the opens above come first and resolve from the
    // test's own directory, where slurp later reads.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // SIGPIPE at its default in the child, whatever the test runner set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without this flag the signal set above has no effect, and an ignored SIGPIPE would be
    // inherited across the exec.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The file executed is the probe, while argv[0] is the caller's argv0, so a test can choose
    // the program name the parser sees.
    const int rc = posix_spawn(&pid, probe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    Outcome o;
    if (rc != 0) return o;
    int wstatus = 0;
    // Waiting comes before reading, so the capture files hold everything the child wrote.
    waitpid(pid, &wstatus, 0);
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (closed_pipe) return o;
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
}

class ProcessRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("desktop_cli_process_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "unit.dff") << "x";
    }
    void TearDown() override { fs::remove_all(dir_); }
    Outcome run(std::vector<std::string> words, std::string argv0 = "/opt/bin/vadu-studio") {
        return run_probe(argv0, std::move(words), dir_);
    }
    fs::path dir_;
};

// Comparing the whole of stderr with this text also proves that the hook ran exactly once and
// nothing else was printed there.
const std::string kHook = "[end hook]\n";

TEST_F(ProcessRoad, HelpAndVersionGoToStdoutWithStatusZero) {
    auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("A multipurpose VADU application\n\nUsage: vadu-studio <FILE>\n")) << help.out;
    EXPECT_EQ(help.err, kHook);
    auto version = run({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vadu-studio 1.21.0\n");
    auto sub_help = run({"help", "window"});
    EXPECT_EQ(sub_help.status, 0);
    EXPECT_TRUE(sub_help.out.starts_with("Usage: vadu-studio window <COMMAND>\n")) << sub_help.out;
}

TEST_F(ProcessRoad, ErrorsGoToStderrWithStatusTwo) {
    auto empty = run({}, "/somewhere/else/my-name");
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
    // Only the last component of argv[0] appears: "/somewhere/else/my-name" gives "my-name".
    EXPECT_EQ(empty.err,
              "error: the following required arguments were not provided:\n  <FILE>\n\n"
              "Usage: my-name <FILE>\n       my-name <COMMAND>\n\nFor more information, try '--help'.\n" +
                  kHook);
    // "window" alone shows its help, as an error.
    auto window = run({"window"});
    EXPECT_EQ(window.status, 2);
    EXPECT_EQ(window.out, "");
    EXPECT_TRUE(window.err.starts_with("Usage: vadu-studio window <COMMAND>\n")) << window.err;
    auto bad = run({"notes.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("error: invalid value 'notes.txt' for '<FILE>'")) << bad.err;
    // The byte 0xFF never occurs in valid UTF-8; the dot ends the hex escape, so the name is that
    // byte followed by ".dff".
    auto utf8 = run({"dff", "\xff.dff"});
    EXPECT_EQ(utf8.status, 2);
    EXPECT_TRUE(utf8.err.starts_with("error: invalid UTF-8 was detected in one or more arguments\n")) << utf8.err;
}

TEST_F(ProcessRoad, ConversionErrorsEndTheSameWay) {
    auto missing = run({"missing.dff"}, "/x/other");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    // The conversion's usage names vadu-studio whatever the program is called.
    const std::string cwd = fs::canonical(dir_).string();
    // The path is canonical because the child's current directory is reported with symbolic links
    // resolved, and the temporary directory may be reached through one.
    EXPECT_EQ(missing.err, "error: File does not exist: " + cwd +
                               "/missing.dff\n\nUsage: vadu-studio <FILE>\n       vadu-studio <COMMAND>\n\n"
                               "For more information, try '--help'.\n" +
                               kHook);
}

TEST_F(ProcessRoad, AFailureToPrintLeavesTheStatus) {
    // A child killed by SIGPIPE would give -1 here, so 0 shows that it survived the failed write
    // and still ended normally.
    EXPECT_EQ(run_probe("vadu-studio", {"--help"}, dir_, true).status, 0);
    EXPECT_EQ(run_probe("vadu-studio", {"dev", "extra"}, dir_, true).status, 2);
}

TEST_F(ProcessRoad, AParsedLineResolvesAgainstTheProcessDirectory) {
    auto ok = run({"unit.dff", "--allow-unreleased"});
    EXPECT_EQ(ok.status, 0);
    // The relative word "unit.dff" comes back as an absolute path under the child's directory, not
    // the test runner's.
    EXPECT_EQ(ok.out, "(ConfigurableDff(\"" + fs::canonical(dir_).string() + "/unit.dff\"), true)\n");
    EXPECT_EQ(ok.err, kHook);
}

}  // namespace
