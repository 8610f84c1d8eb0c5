// The rotating log file against a real folder, with the clock in the test's hand.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "logging/log_file.hpp"

namespace fs = std::filesystem;
using logging::RotatingLogFile;
using std::chrono::system_clock;

namespace {

// Exercises RotatingLogFile through the file system alone: a test seeds a fresh temporary folder
// with files of chosen sizes, opens a log over it, writes, then checks which names, sizes and
// contents are on disk. Fixture ties the folder to a settable clock, so the names of rotated files
// can be predicted to the second. Opened logs call back into their Fixture for the time, so the
// Fixture is declared first and outlives them; its folder is deleted after they are gone.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "log_file_test_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer; path takes
        // its own copy of the finished name.
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// 2025-01-31 13:05:09 UTC plus `seconds`.
system_clock::time_point at(int seconds) { return system_clock::from_time_t(1738328709 + seconds); }

struct Fixture {
    TempDir dir;
    system_clock::time_point now = at(0);

    std::unique_ptr<RotatingLogFile> open(std::string name = "full") {
        RotatingLogFile::Options options;
        // Captures this rather than a copy of the time, so changing now later moves the clock of a
        // log that is already open.
        options.now = [this] { return now; };
        auto file = RotatingLogFile::open(dir.path, std::move(name), options);
        // A failed open only records a test failure here and yields nullptr, which callers
        // dereference without a check.
        EXPECT_TRUE(file.ok());
        return file ? std::move(*file) : nullptr;
    }
    void put(const std::string& name, std::size_t bytes, char fill = 'x') {
        // The temporary stream truncates an existing file and closes at the end of the statement,
        // so the bytes are on disk before a log opens it.
        std::ofstream(dir.path / name, std::ios::binary) << std::string(bytes, fill);
    }
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path)) out.insert(e.path().filename().string());
        return out;
    }
    std::uintmax_t size(const std::string& name) const { return fs::file_size(dir.path / name); }
    // Reads through a separate handle while the log is still open, so the tests also require a
    // write to be visible without closing the log.
    std::string text(const std::string& name) const {
        std::ifstream in(dir.path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

}  // namespace

TEST(RotatingLogFile, RotatedNameIsTheUtcTime) {
    EXPECT_EQ(RotatingLogFile::rotated_name("full", at(0)), "full_2025-01-31_13-05-09.log");
}

TEST(RotatingLogFile, CreatesTheFolderWithItsParentsAndAppends) {
    Fixture f;
    RotatingLogFile::Options options;
    auto file = RotatingLogFile::open(f.dir.path / "a" / "b" / "logs", "error", options);
    ASSERT_TRUE(file.ok());
    (*file)->write("one\n");
    // Destroys the log itself, not the result around it, so the second open starts from a file
    // left by an earlier one.
    file->reset();
    auto again = RotatingLogFile::open(f.dir.path / "a" / "b" / "logs", "error", options);
    ASSERT_TRUE(again.ok());
    (*again)->write("two\n");
    std::ifstream in(f.dir.path / "a/b/logs/error.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
}

TEST(RotatingLogFile, ARecordThatWouldPassTheLimitStartsAFreshFile) {
    Fixture f;
    f.put("full.log", 999'990);
    auto file = f.open();
    // The size found at opening counts: 999,990 + 20 = 1,000,010 passes 1,000,000, so the old file
    // moves away before the record is written.
    file->write(std::string(20, 'r'));
    EXPECT_EQ(f.files(), (std::set<std::string>{"full.log", "full_2025-01-31_13-05-09.log"}));
    EXPECT_EQ(f.size("full_2025-01-31_13-05-09.log"), 999'990u);
    EXPECT_EQ(f.text("full.log"), std::string(20, 'r'));
    // Exactly at the limit is still fine.
    file->write(std::string(999'980, 'y'));
    EXPECT_EQ(f.size("full.log"), 1'000'000u);
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(RotatingLogFile, AnOversizedRecordIsWrittenWholeAndTheNextOneRotates) {
    Fixture f;
    auto file = f.open();
    // An empty file isn't rotated even when the record alone passes the limit, since that would
    // only leave an empty rotated file.
    file->write(std::string(2'000'000, 'b'));
    EXPECT_EQ(f.size("full.log"), 2'000'000u);
    EXPECT_EQ(f.files().size(), 1u);
    file->write("next\n");
    EXPECT_EQ(f.size("full_2025-01-31_13-05-09.log"), 2'000'000u);
    EXPECT_EQ(f.text("full.log"), "next\n");
}

// The boundary differs from writing: a write may fill the file to exactly 1,000,000 bytes, but
// opening a file of that size rotates it.
TEST(RotatingLogFile, AFileAtTheLimitIsRotatedWhenOpened) {
    Fixture f;
    f.put("full.log", 1'000'000);
    auto file = f.open();
    EXPECT_EQ(f.size("full.log"), 0u);
    EXPECT_EQ(f.size("full_2025-01-31_13-05-09.log"), 1'000'000u);
    // One byte less stays.
    Fixture g;
    g.put("full.log", 999'999);
    auto other = g.open();
    EXPECT_EQ(g.files(), std::set<std::string>{"full.log"});
}

TEST(RotatingLogFile, SevenRotationsKeepTheFiveNewest) {
    Fixture f;
    auto file = f.open("error");
    // Eight writes give seven rotations, because the first one fills an empty file. Each rotated
    // file is named by the time of its rotation, so the names run from at(1) to at(7) and pruning
    // leaves at(3) to at(7).
    for (int i = 0; i <= 7; ++i) {
        f.now = at(i);
        file->write(std::string(1'000'000, 'e'));  // from the second on, the full file rotates first
    }
    std::set<std::string> expected{"error.log"};
    for (int i = 3; i <= 7; ++i) expected.insert(RotatingLogFile::rotated_name("error", at(i)));
    EXPECT_EQ(f.files(), expected);
}

TEST(RotatingLogFile, RotationsWithinOneSecondKeepEveryFile) {
    Fixture f;
    auto file = f.open();
    const std::string rotated = "full_2025-01-31_13-05-09.log";
    // The newest rotated file gets the plain name and the earlier holder steps aside: writing c
    // moves a to .bak, and writing d finds .bak taken, so b goes to .1.bak.
    for (char c : {'a', 'b', 'c', 'd'}) file->write(std::string(1'000'000, c));
    EXPECT_EQ(f.files(), (std::set<std::string>{"full.log", rotated, rotated + ".bak", rotated + ".1.bak"}));
    EXPECT_EQ(f.text(rotated + ".bak").front(), 'a');
    EXPECT_EQ(f.text(rotated + ".1.bak").front(), 'b');
    EXPECT_EQ(f.text(rotated).front(), 'c');
    EXPECT_EQ(f.text("full.log").front(), 'd');
}

TEST(RotatingLogFile, PruningLooksOnlyAtItsOwnRotatedFiles) {
    Fixture f;
    for (int i = 0; i < 6; ++i) f.put(RotatingLogFile::rotated_name("full", at(i)), 1);
    // Near misses: nothing between the underscore and the extension, no underscore, another
    // extension, a .bak ending and another log's name. None may be deleted or counted towards the
    // five.
    for (const char* other : {"full_.log", "fullx.log", "full_a.txt", "full_z.log.bak", "frontend_2000.log"}) {
        f.put(other, 1);
    }
    auto file = f.open();
    auto files = f.files();
    EXPECT_FALSE(files.contains(RotatingLogFile::rotated_name("full", at(0))));
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(files.contains(RotatingLogFile::rotated_name("full", at(i)))) << i;
    for (const char* other : {"full_.log", "fullx.log", "full_a.txt", "full_z.log.bak", "frontend_2000.log"}) {
        EXPECT_TRUE(files.contains(other)) << other;
    }
}

TEST(RotatingLogFile, AFolderThatCannotBeMadeFailsTheOpen) {
    Fixture f;
    f.put("plain", 1);
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's permissions.
    auto file = RotatingLogFile::open(f.dir.path / "plain" / "logs", "full", {});
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.error().find("plain"), std::string::npos) << file.error();
}

// Opening a set of names at once leaves the folder as opening them one by one does: each name
// pruned among its own rotated files, a full file rotated first, and every file writable.
TEST(RotatingLogFile, OpeningSeveralAtOnceDoesWhatOpeningEachDoes) {
    const std::vector<std::string> names{"full", "error", "frontend"};
    const auto prepare = [](Fixture& f) {
        // Times before at(0) make these older than a file rotated during the test. On opening,
        // full drops from seven to five and error keeps its three.
        for (int i = 0; i < 7; ++i) f.put(RotatingLogFile::rotated_name("full", at(i - 100)), 1);
        for (int i = 0; i < 3; ++i) f.put(RotatingLogFile::rotated_name("error", at(i - 100)), 1);
        for (int i = 0; i < 6; ++i) f.put(RotatingLogFile::rotated_name("frontend", at(i - 100)), 1);
        // The full file adds a seventh rotated file to the six of frontend, so the two oldest must
        // go and the new one must stay.
        f.put("frontend.log", 1'000'000);
        f.put("fullx.log", 1);
    };
    Fixture each, all;
    prepare(each);
    prepare(all);
    std::vector<std::unique_ptr<RotatingLogFile>> one_by_one;
    for (const auto& name : names) one_by_one.push_back(each.open(name));
    RotatingLogFile::Options options;
    options.now = [&all] { return all.now; };
    auto together = RotatingLogFile::open_all(all.dir.path, names, options);
    ASSERT_TRUE(together.ok()) << together.error();
    ASSERT_EQ(together->size(), names.size());
    // Both fixtures' clocks stand at at(0), so the rotated names can match exactly.
    EXPECT_EQ(all.files(), each.files());
    EXPECT_TRUE(all.files().contains(RotatingLogFile::rotated_name("frontend", at(0))));
    for (std::size_t i = 0; i < names.size(); ++i) {
        (*together)[i]->write(names[i] + "\n");
        // Results follow the order of names. Each current file is empty after opening, so it holds
        // just this one line.
        EXPECT_EQ(all.text(names[i] + ".log"), names[i] + "\n");
    }
    // A folder that cannot be made fails the whole set.
    all.put("plain", 1);
    EXPECT_FALSE(RotatingLogFile::open_all(all.dir.path / "plain" / "logs", names, {}).ok());
}
