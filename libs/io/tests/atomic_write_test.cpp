// Whole-or-nothing file writes on real file systems: a full tmpfs, a writer killed before its
// rename, links, modes and the errors of targets that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "io/atomic_write.hpp"
#include "small_file_system.hpp"

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder, so the exact name sets it compares hold nothing from another
// test. The destructor also runs when an ASSERT returns early from the test body.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X in place, so the pattern must be a writable string, and
        // `path` is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "atomic_write_test_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a missing file looks like an empty
    // one here; tests that must tell them apart also compare names_in.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether the file holds exactly `text`; on a difference, says how it differs without printing
// texts of many kilobytes.
testing::AssertionResult holds(const fs::path& path, const std::string& text) {
    const std::string content = read_file(path);
    if (content == text) return testing::AssertionSuccess();
    // Ends at the first differing byte, or at the shorter length when one text is the beginning of
    // the other: "abc" against "abd" gives 2, "ab" against "abc" also 2.
    std::size_t at = 0;
    while (at < content.size() && at < text.size() && content[at] == text[at]) ++at;
    return testing::AssertionFailure() << path << " holds " << content.size() << " bytes, not the " << text.size()
                                       << " expected; they differ from byte " << at;
}

// The temporary stream is flushed and closed at the end of this statement, so the bytes are in the
// file before the caller's next line.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A set makes the comparison independent of directory order. Hidden names are listed too, so a
// leftover temporary file shows up whatever it is called.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// lstat looks at the path itself and does not follow a link. The mask keeps the set-id and sticky
// bits besides the nine permission bits; a failed lstat is recorded as a test failure and yields
// 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A project file of 10,041 bytes, as the editor writes them.
std::string project_text(std::size_t size, char fill) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ControlSystem>";
    const std::string end = "</ControlSystem>\n";
    // The fill makes up the difference to exactly `size` bytes: for 10,041 it is 10,041 - 54 - 17
    // = 9,970 characters. `size` must be at least 71, since the unsigned subtraction would wrap
    // around below that.
    text.append(size - text.size() - end.size(), fill);
    return text + end;
}

}  // namespace

TEST(AtomicWrite, AFullFileSystemKeepsTheOldFileByteForByte) {
    auto small = io_test::SmallFileSystem::mount(64 * 1024);
    // A non-empty reason means there is no small file system to test on, so the test is skipped
    // before its folder is used.
    if (!small.reason.empty()) GTEST_SKIP() << small.reason;
    const auto target = small.folder / "demo.scp";
    const std::string old_text = project_text(10041, 'o');
    put(target, old_text);
    ::chmod(target.c_str(), 0640);
    // 4 KiB free: the old file's own pages would hold the new text once cut, a second file not.
    ASSERT_TRUE(small.fill_leaving(4096));

    const auto written = io::atomic_write(target, project_text(20000, 'n'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().value(), ENOSPC) << written.error().message();
    EXPECT_TRUE(holds(target, old_text));
    EXPECT_EQ(mode_of(target), 0640);
    // Only the old file and the filler may remain: a partly written temporary file would appear
    // here as a third name.
    EXPECT_EQ(names_in(small.folder), (std::set<std::string>{"demo.scp", "filler"}));

    // With room again the same write goes through.
    fs::remove(small.folder / "filler");
    // Old and new text now fit side by side, 10,041 + 20,000 bytes out of 65,536.
    ASSERT_TRUE(io::atomic_write(target, project_text(20000, 'n')).ok());
    EXPECT_TRUE(holds(target, project_text(20000, 'n')));
    EXPECT_EQ(mode_of(target), 0640);
    EXPECT_EQ(names_in(small.folder), (std::set<std::string>{"demo.scp"}));
}

TEST(AtomicWrite, AWriterKilledBeforeItsRenameLeavesTheOldFile) {
    TempDir dir;
    const auto target = dir.path / "demo.scp";
    const std::string old_text = project_text(10041, 'o');
    const std::string new_text = project_text(300000, 'n');
    put(target, old_text);

    int paused[2];
    ASSERT_EQ(::pipe2(paused, O_CLOEXEC), 0);
    // The child inherits copies of the paths and texts. It leaves only through _exit or the kill,
    // so it never runs the destructor of `dir`, which would delete the folder under the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(paused[0]);
        io::AtomicWriteOptions options;
        options.before_rename = [&](const fs::path& temporary) {
            const std::string name = temporary.string();
            // The temporary file's path, then wait to be killed.
            if (::write(paused[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(3);
            ::close(paused[1]);
            // pause returns after a handled signal, hence the loop; the child must not go on to
            // the rename.
            for (;;) ::pause();
        };
        (void)io::atomic_write(target, new_text, options);
        ::_exit(2);  // never here while the pause works
    }
    ::close(paused[1]);
    std::string temporary;
    char chunk[512];
    // Reads to end of file, which comes only once every write end is closed: the parent closed its
    // own just above, the child closes its copy after sending the path. An open copy in the parent
    // would make this loop wait forever.
    for (ssize_t n; (n = ::read(paused[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        temporary.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(paused[0]);
    ASSERT_FALSE(temporary.empty()) << "the writer ended without pausing before its rename";
    // Paused: the new text is complete beside the untouched target.
    EXPECT_EQ(fs::path(temporary).parent_path(), dir.path);
    EXPECT_TRUE(holds(temporary, new_text));
    EXPECT_TRUE(holds(target, old_text));

    // SIGKILL cannot be caught, so no cleanup code of the writer gets to run.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells the kill apart from the child's own exits, 2 for a write that returned and 3 for a
    // failed report.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(holds(target, old_text));

    // The next save replaces it whole; the killed writer's leftover is in nobody's way.
    ASSERT_TRUE(io::atomic_write(target, new_text).ok());
    EXPECT_TRUE(holds(target, new_text));
}

TEST(AtomicWrite, ASymbolicLinkStaysAndTheFileItLeadsToIsReplaced) {
    TempDir dir;
    fs::create_directories(dir.path / "projects");
    fs::create_directories(dir.path / "links");
    const auto file = dir.path / "projects" / "demo.scp";
    struct Case {
        std::string name;
        fs::path link;                                     // the path written to
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it holds
        bool file_there;
    };
    // The relative chain goes b.scp to c.scp to ../projects/demo.scp, each step resolved from the
    // folder of the link and not from the working directory. The last case starts with a dangling
    // link, whose destination the write has to create.
    const std::vector<Case> cases = {
        {"absolute", dir.path / "links" / "a.scp", {{dir.path / "links" / "a.scp", file}}, true},
        {"relative chain",
         dir.path / "links" / "b.scp",
         {{dir.path / "links" / "b.scp", "c.scp"}, {dir.path / "links" / "c.scp", "../projects/demo.scp"}},
         true},
        {"to a file not there yet", dir.path / "links" / "d.scp", {{dir.path / "links" / "d.scp", file}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.file_there) {
            put(file, "old");
            ::chmod(file.c_str(), 0640);
        }
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        // Taken after the links are made, so that the later comparison shows only what the write
        // itself added or removed.
        const auto before = names_in(dir.path / "links");

        const auto written = io::atomic_write(c.link, "new text");
        ASSERT_TRUE(written.ok()) << written.error().message();
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            // Compares the stored text of the link, so a relative link rewritten as an absolute
            // one would fail too.
            EXPECT_EQ(fs::read_symlink(link), to);
        }
        EXPECT_TRUE(holds(file, "new text"));
        EXPECT_FALSE(fs::is_symlink(file));
        if (c.file_there) {
            EXPECT_EQ(mode_of(file), 0640);
        }
        EXPECT_EQ(names_in(dir.path / "links"), before);
        EXPECT_EQ(names_in(dir.path / "projects"), (std::set<std::string>{"demo.scp"}));
        // Removes the links themselves, not the file they lead to; the next case starts with an
        // empty links folder.
        for (const auto& [link, to] : c.links) fs::remove(link);
    }
}

TEST(AtomicWrite, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasksMode) {
    TempDir dir;
    struct Case {
        std::string name;
        int old_mode;  // -1: no file there
        mode_t umask;
        mode_t expected;
    };
    // A new file gets 0666 without the umask's bits: under 027 that is 0640. For a replaced file
    // the umask must not count: 0664 under 077 would otherwise shrink to 0600.
    const std::vector<Case> cases = {
        {"0640 stays", 0640, 022, 0640},
        {"0600 stays under a lax umask", 0600, 0, 0600},
        {"0664 stays under a strict umask", 0664, 077, 0664},
        {"set-group-id stays", 02750, 022, 02750},
        {"new under 022", -1, 022, 0644},
        {"new under 027", -1, 027, 0640},
        {"new under 0", -1, 0, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = dir.path / "out.cfg";
        fs::remove(target);
        if (c.old_mode >= 0) {
            put(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        // The umask belongs to the whole process, so it is put back right after the write, before
        // an assertion can leave the test.
        const mode_t before = ::umask(c.umask);
        const auto written = io::atomic_write(target, "#@raw\n");
        ::umask(before);
        ASSERT_TRUE(written.ok()) << written.error().message();
        EXPECT_TRUE(holds(target, "#@raw\n"));
        EXPECT_EQ(mode_of(target), c.expected);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out.cfg"}));
    }
}

TEST(AtomicWrite, AReplacedFileKeepsItsOwnerWhereThisProcessMayGiveIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const auto target = dir.path / "demo.scp";
    put(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(io::atomic_write(target, "new").ok());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // User and group ids differ from each other, so swapping them would be noticed.
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, TargetsThatCannotBeWrittenFailWithTheirOsErrorAndLeaveNothing) {
    TempDir dir;
    fs::create_directory(dir.path / "folder");
    // Two links that lead to each other, so resolving either one never reaches a file.
    fs::create_symlink("loop.b", dir.path / "loop.a");
    fs::create_symlink("loop.a", dir.path / "loop.b");
    // A file its owner made read-only stays so although its folder takes new files (root may
    // write any file).
    put(dir.path / "read-only.scp", "kept");
    ::chmod((dir.path / "read-only.scp").c_str(), 0444);
    struct Case {
        fs::path path;
        int error;
    };
    std::vector<Case> cases = {
        {dir.path / "no" / "such.scp", ENOENT},
        {dir.path / "folder", EISDIR},
        {dir.path / "loop.a", ELOOP},
        {"", ENOENT},
    };
    // Root passes the permission check, so the EACCES case is tried only for other users.
    if (::geteuid() != 0) cases.push_back({dir.path / "read-only.scp", EACCES});
    const auto before = names_in(dir.path);
    for (const auto& c : cases) {
        const auto written = io::atomic_write(c.path, "text");
        ASSERT_FALSE(written.ok()) << c.path;
        EXPECT_EQ(written.error().value(), c.error) << c.path << ": " << written.error().message();
    }
    // One comparison for all failed writes: no temporary file was left, and the missing folder
    // "no" was not created.
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    EXPECT_TRUE(holds(dir.path / "read-only.scp", "kept"));
    EXPECT_EQ(mode_of(dir.path / "read-only.scp"), 0444);
}

TEST(AtomicWrite, APipeIsWrittenInPlaceAndStaysAPipe) {
    TempDir dir;
    const auto pipe = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader is opened first, and without blocking, because opening a FIFO for one direction
    // otherwise waits for the other end. With it in place the writer's open need not wait either.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(io::atomic_write(pipe, "through").ok());
    // Zero-filled and longer than the 7 bytes expected, so the text is terminated when it is
    // turned into a string.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_EQ(std::string(got), "through");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"pipe"}));
}
