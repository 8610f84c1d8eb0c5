// vadu-studio as a process, headless, each run with its own data folder: start-up, log files,
// the setup step, first commands, exit codes and signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "dff_form.hpp"
#include "program.hpp"
#include "small_file_system.hpp"

using namespace shell_test;
using nlohmann::json;

namespace {

// Matches the start of a record: date, time, a target without "]", one of five levels and the
// space after it. It is not anchored, so whoever searches with it also has to check that the match
// begins at position 0.
const std::regex kRecord(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[[^\]]+\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] )");

// True if the log holds a record with exactly this target, level and message. The date and time
// are unknown to the caller, so the known rest of the line is searched first and what stands
// before it is checked afterwards.
bool has_record(const std::string& log, const std::string& target, const std::string& level,
                const std::string& message) {
    const std::string tail = "[" + target + "][" + level + "] " + message + "\n";
    // A hit can be refused because the same text stands inside a longer message, so the search
    // goes on one character further instead of giving up at the first hit.
    for (std::size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) {
        // Preceded by "[date][time]" at the start of a line.
        const std::size_t line = log.rfind('\n', at);
        // The text between the start of the line and the hit. Without an earlier newline the hit
        // is in the first line, which starts at 0: with 12 characters of date and 10 of time, `at`
        // is 22 and the head is those 22 characters.
        const std::string head =
            log.substr(line == std::string::npos ? 0 : line + 1, at - (line == std::string::npos ? 0 : line + 1));
        // regex_match takes the whole head, so a line with anything besides the date and time
        // before the target is refused.
        if (std::regex_match(head, std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])"))) return true;
    }
    return false;
}

// The tests append how the exit came about: "Some(0)" or "Some(1)" where the program ended with a
// code, "None" where closing the last window ended it. Without such an ending it also serves to
// show that no shutdown was logged.
const std::string kShutdownLine = "VADU Studio shutting down. Exit code: ";

}  // namespace

// Runs a command that ends by itself and checks stdout, stderr and the log files. The logs are
// read only after wait(), because the shutdown line is among the last things the program writes.
TEST(Program, WindowListPrintsAnEmptyListAndLogsItsShutdown) {
    Program p({"window", "list"});
    const auto end = p.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[]\n");
    EXPECT_EQ(end.err, "");
    // The files have to exist even when nothing was logged to them. read_file gives an empty text
    // for a missing file too, so the check below that the error log is empty means something only
    // together with this one.
    for (const char* name : {"low_level_vadu", "vadu_server", "error", "full", "frontend"}) {
        EXPECT_TRUE(std::filesystem::exists(p.log_path(name))) << name;
    }
    const std::string full = p.log("full");
    EXPECT_TRUE(has_record(full, "vadu_studio_lib", "INFO", kShutdownLine + "Some(0)")) << full;
    // Every line of the file is a record.
    std::smatch m;
    for (std::size_t start = 0; start < full.size();) {
        const std::size_t end_of_line = full.find('\n', start);
        const std::string line = full.substr(start, end_of_line - start);
        // The search alone would accept a record starting in mid-line; position 0 demands that the
        // line itself starts with one.
        EXPECT_TRUE(std::regex_search(line, m, kRecord) && m.position(0) == 0) << line;
        start = end_of_line + 1;
    }
    const std::string server = p.log("vadu_server");
    std::smatch bound;
    // An assertion that stops the test, since the port is taken from the match next. `bound`
    // points into `server`, which therefore has to be a named string that outlives it.
    ASSERT_TRUE(std::regex_search(
        server, bound, std::regex(R"(\[vadu_server\]\[INFO\] Starting VADU Server at http://127\.0\.0\.1:(\d+)/\n)")))
        << server;
    // Port 0 only asks the system to choose a port; the logged address has to name one that a
    // client can connect to.
    EXPECT_NE(bound[1], "0");
    EXPECT_EQ(p.log("error"), "");
}

// Each case runs in a process with a fresh data folder, so the logs read at the end of a round
// belong to that case alone.
TEST(Program, OwnArgumentsThatDoNotParseOrConvertEndInTheSetupStep) {
    TempDir dir;
    dir.put("notes.txt", "x");
    struct Case {
        std::vector<std::string> args;
        int status;
        // Only the beginnings are compared, and every text starts with an empty one: "" here means
        // that the stream is not checked.
        std::string out_starts, err_starts;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "", "error: unexpected argument '--bogus' found"},
        {{}, 2, "", "error:"},
        {{"--help"}, 0, "", ""},
        {{"--version"}, 0, "vadu-studio 1.21.0\n", ""},
        {{"dff", (dir.path / "missing.dff").string(), "--serial", "/dev/ttyS0", "--vadu-addr", "0:1"},
         2,
         "",
         "error: File does not exist: " + (dir.path / "missing.dff").string() + "\n"},
        {{(dir.path / "notes.txt").string()}, 2, "", "error: invalid value"},
    };
    for (const auto& c : cases) {
        Program p(c.args);
        const auto end = p.wait();
        // The case without arguments has no args[0] to name it by.
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(end.status, c.status) << what << ": " << end.err;
        EXPECT_TRUE(end.out.starts_with(c.out_starts)) << what << ": " << end.out;
        EXPECT_TRUE(end.err.starts_with(c.err_starts)) << what << ": " << end.err;
        // The server was already bound; no exit request was made.
        EXPECT_NE(p.log("vadu_server").find("Starting VADU Server at http://127.0.0.1:"), std::string::npos) << what;
        EXPECT_EQ(p.log("full").find(kShutdownLine), std::string::npos) << what;
    }
    // The usage line need not come first in the help text, so it is looked for anywhere in the
    // output, which the table's comparison of beginnings cannot do.
    Program help({"--help"});
    const auto end = help.wait();
    EXPECT_NE(end.out.find("Usage: vadu-studio"), std::string::npos) << end.out;
}

TEST(Program, ADffFileOpensWindowOneSizedByItsRootAndTheLastCloseEndsTheProgram) {
    TempDir dir;
    dir.put("damper.dff", dff_form(600, 400));
    Program p({"damper.dff"}, {.cwd = dir.path});  // relative to the working directory
    EXPECT_EQ(p.out_line(), "1");
    // event() drops the lines it passes over, so the order of these calls is itself a check: a
    // window shown before it was created would be lost here, and the later wait for "window-shown"
    // would come back null.
    const json created = p.event("window-created");
    EXPECT_EQ(created.value("label", ""), "1");
    // The width is the form's own, the height is 72 more than its ClientHeight: 400 + 72 = 472.
    EXPECT_EQ(created["inner_size"], json::parse("[600.0,472.0]"));
    EXPECT_EQ(created["min_inner_size"], nullptr);
    EXPECT_EQ(created["maximizable"], false);
    EXPECT_EQ(created["decorations"], false);
    EXPECT_EQ(created["visible"], false);
    EXPECT_EQ(created["centered"], true);
    EXPECT_EQ(created["prevent_overflow_margin"], 0.0);
    EXPECT_EQ(created["page"], "index.html");
    EXPECT_EQ(created["background"], json::parse("[47,48,47,255]"));
    EXPECT_FALSE(p.event("window-shown").is_null());
    EXPECT_FALSE(p.event("window-focused").is_null());

    p.send(R"({"op":"close","label":"1"})");  // the user closes it
    EXPECT_FALSE(p.event("window-destroyed").is_null());
    const auto end = p.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string full = p.log("full");
    // Nobody asked for an exit with a code; the program ended because its last window was gone,
    // hence "None" with status 0.
    EXPECT_TRUE(has_record(full, "vadu_studio_lib", "INFO", kShutdownLine + "None")) << full;
    // The form appears in the log as compact JSON with its keys in alphabetical order. The text is
    // compared as it stands, so another key order or added spaces fail the test.
    EXPECT_NE(
        full.find(
            "[vadu_studio_lib::window][INFO] Building window: ConfigurableDff { dff_json: "
            R"({"Caption":"Damper","Children":[{"Caption":"Flow","Children":[],"Name":"Label1","Type":"TLabel"}],)"
            R"("ClientHeight":400,"ClientWidth":600,"Name":"Form1","Type":"TVADUForm"} })"),
        std::string::npos)
        << full;
    // The token goes to windows and the server start answer only.
    EXPECT_EQ(full.find("authToken"), std::string::npos);
}

// These files exist, so the arguments convert and the setup step passes; the failure comes from
// the first command. That is why the status is 1 with a shutdown line, where a missing file gives
// 2 without one.
TEST(Program, AFileThatCannotBeLoadedFailsTheFirstCommandWithTheLoadersText) {
    TempDir dir;
    dir.put("broken.dff", "not a form");
    // The byte E4 opens a three-byte UTF-8 sequence, and a newline cannot continue it.
    dir.put("latin.cfg", "P0001 \xE4\n");
    // The link resolves to the memory of the process that opens it. Opening works, but nothing is
    // mapped at address 0, so the first read fails.
    std::filesystem::create_symlink("/proc/self/mem", dir.path / "unreadable.cfg");  // read fails with EIO
    // One byte above each kind's limit.
    dir.put("large.cfg", std::string((4 << 20) + 1, 'P'));
    dir.put("large.scp", std::string((4 << 20) + 1, ' '));
    dir.put("large.dff", std::string((16 << 20) + 1, 'x'));
    // The message names the full path, while the table holds bare file names; the byte counts are
    // 4 × 1048576 + 1 = 4194305 and 16 × 1048576 + 1 = 16777217.
    const auto too_large = [&](const std::string& file, const std::string& size_and_limit) {
        return "File is too large: " + (dir.path / file).string() + " is " + size_and_limit + "\n";
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"broken.dff", "Dff parse error\n"},
        {"latin.cfg", "stream did not contain valid UTF-8\n"},
        {"unreadable.cfg", "Input/output error\n"},
        {"large.cfg", too_large("large.cfg", "4194305 bytes; the limit is 4 MiB")},
        {"large.scp", too_large("large.scp", "4194305 bytes; the limit is 4 MiB")},
        {"large.dff", too_large("large.dff", "16777217 bytes; the limit is 16 MiB")},
    };
    for (const auto& [file, text] : cases) {
        Program p({(dir.path / file).string()});
        const auto end = p.wait();
        EXPECT_EQ(end.status, 1) << file;
        // Compared as a whole: the loader's text and its newline are all that may reach stderr.
        EXPECT_EQ(end.err, text) << file;
        EXPECT_EQ(end.out, "") << file;
        EXPECT_TRUE(has_record(p.log("full"), "vadu_studio_lib", "INFO", kShutdownLine + "Some(1)")) << file;
        // The file is loaded before any window is built, so a failed load must leave no trace of
        // one.
        EXPECT_EQ(p.log("full").find("Building window"), std::string::npos) << file;
    }
}

TEST(Program, CtrlCEndsWithZeroAndItsShutdownLine) {
    Program p({"dev"});
    // The handler is in place before the event loop runs: from its first window event on, a
    // Ctrl+C is the program's, never the signal's default end.
    ASSERT_FALSE(p.event("window-created").is_null());
    p.signal(SIGINT);
    const auto end = p.wait();
    // An end by the signal itself would show as 128 + 2 = 130 in wait(), so 0 proves that the
    // program's own handler took it.
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(has_record(p.log("full"), "vadu_studio_lib", "INFO", kShutdownLine + "Some(0)"));
}

// The fs and log plugins as a page calls them (here through the headless backend's channel):
// whole files within the fs scope, the scope's refusals and the error texts; the pages' log
// lines filed under "webview" or "webview:<location>" in the frontend log.
TEST(Program, PagesReachFilesWithinTheFsScopeAndFileLogLinesInTheFrontendLog) {
    TempDir dir;
    // Not created here: the first case writes it and later cases read it, so the order of the
    // table matters.
    const std::string notes = (dir.path / "notes.txt").string();
    const std::string latin = dir.put("latin.txt", "\xE4").string();
    const std::string at_limit = dir.put("limit.scp", std::string(4 << 20, 'P')).string();
    const std::string over_limit = dir.put("over.cfg", std::string((4 << 20) + 1, 'Q')).string();
    Program p({"dev"});
    ASSERT_FALSE(p.event("window-shown").is_null());
    int id = 0;
    // Sends one numbered call for window "1" and returns the answer with the same number, passing
    // over others; null when the channel ends or a minute goes by without an answer.
    const auto invoke = [&](const std::string& command, const json& args) {
        const int n = ++id;
        // dump() without an indent writes a single line and escapes newlines within strings, which
        // keeps one request on one line of the channel even when the contents hold a line break.
        p.send(json{{"op", "invoke"}, {"id", n}, {"label", "1"}, {"command", command}, {"args", args}}.dump());
        for (;;) {
            const json line = p.event("invoke-answer");
            if (line.is_null() || line["id"] == n) return line;
        }
    };
    const auto ok = [](const json& value) { return json{{"ok", value}}; };
    const auto error = [](const std::string& text) { return json{{"error", text}}; };
    struct Case {
        std::string command;
        json args;
        json answer;  // {"ok": value} or {"error": text}
    };
    // read_file answers in base64 and does not care about the encoding: the 10 bytes of the notes
    // come back as 16 characters, and the single byte E4, which read_text_file refuses, as "5A==".
    const std::vector<Case> cases = {
        {"plugin:fs|write_text_file", {{"path", notes}, {"contents", "Ventil \xC3\xA4\n"}}, ok(nullptr)},
        {"plugin:fs|read_text_file", {{"path", notes}}, ok("Ventil \xC3\xA4\n")},
        {"plugin:fs|read_file", {{"path", notes}}, ok("VmVudGlsIMOkCg==")},
        {"plugin:fs|read_file", {{"path", latin}}, ok("5A==")},
        {"plugin:fs|read_text_file", {{"path", latin}}, error("stream did not contain valid UTF-8")},
        {"plugin:fs|read_text_file", {{"path", notes + ".gone"}}, error("No such file or directory (os error 2)")},
        // cfg and project texts up to 4 MiB; one byte more is refused unread.
        {"plugin:fs|read_text_file", {{"path", at_limit}}, ok(std::string(4 << 20, 'P'))},
        {"plugin:fs|read_text_file",
         {{"path", over_limit}},
         error("File is too large: " + over_limit + " is 4194305 bytes; the limit is 4 MiB")},
        {"plugin:fs|read_file", {{"path", dir.path.string()}}, error("Is a directory (os error 21)")},
        {"plugin:fs|write_text_file",
         {{"path", (dir.path / "no" / "such.txt").string()}, {"contents", ""}},
         error("No such file or directory (os error 2)")},
        // The scope takes absolute paths below the root only.
        {"plugin:fs|read_text_file",
         {{"path", "notes.txt"}},
         error("plugin:fs|read_text_file not allowed: outside the command's scope (notes.txt)")},
        {"plugin:fs|write_text_file",
         {{"path", "/"}, {"contents", ""}},
         error("plugin:fs|write_text_file not allowed: outside the command's scope (/)")},
        {"plugin:fs|read_text_file", json::object(),
         error("invalid args `path` for command `read_text_file`: missing required key path")},
        {"plugin:fs|write_text_file",
         {{"path", notes}, {"contents", 7}},
         error("invalid args `contents` for command `write_text_file`: invalid type: number, expected a string")},
        {"plugin:fs|exists", {{"path", notes}}, error("Command plugin:fs|exists not found")},
        {"plugin:log|log", {{"level", 1}, {"message", "trace line"}, {"location", "web/a.ts:3"}}, ok(nullptr)},
        {"plugin:log|log", {{"level", 3}, {"message", "info line"}, {"location", nullptr}}, ok(nullptr)},
        {"plugin:log|log", {{"level", 5}, {"message", "broken"}}, ok(nullptr)},
        {"plugin:log|log",
         {{"level", 6}, {"message", "too loud"}},
         error("invalid args `level` for command `log`: expected a level from 1 to 5")},
    };
    for (const auto& c : cases) {
        json answer = invoke(c.command, c.args);
        // Without the event name and the number, the rest is compared as a whole, so an answer
        // with any further key fails. On a null answer erase throws, which fails the test.
        answer.erase("event");
        answer.erase("id");
        EXPECT_EQ(answer, c.answer) << c.command << " " << c.args;
    }
    // Read from the test's side after all cases: the refused write with a number as contents must
    // have left the file as the first case wrote it.
    EXPECT_EQ(read_file(notes), "Ventil \xC3\xA4\n");

    p.send(R"({"op":"close","label":"1"})");
    EXPECT_EQ(p.wait().status, 0);
    const std::string frontend = p.log("frontend");
    // Levels 1, 3 and 5 are filed as TRACE, INFO and ERROR. A null location and a missing one both
    // give the plain target "webview".
    EXPECT_TRUE(has_record(frontend, "webview:web/a.ts:3", "TRACE", "trace line")) << frontend;
    EXPECT_TRUE(has_record(frontend, "webview", "INFO", "info line")) << frontend;
    EXPECT_TRUE(has_record(frontend, "webview", "ERROR", "broken")) << frontend;
    EXPECT_EQ(frontend.find("too loud"), std::string::npos);
    // The full log takes them from info on; the error log the errors.
    const std::string full = p.log("full");
    EXPECT_EQ(full.find("trace line"), std::string::npos);
    EXPECT_TRUE(has_record(full, "webview", "INFO", "info line"));
    EXPECT_TRUE(has_record(p.log("error"), "webview", "ERROR", "broken"));
}

// The save must either replace the project file completely or leave it alone. The program's logs
// go to its own data folder, not to the small file system, so only the save runs out of space.
TEST(Program, ASaveOnAFullDiskKeepsTheOldProjectFileAndShowsTheOsError) {
    auto small = io_test::SmallFileSystem::mount(64 * 1024);
    if (!small.reason.empty()) GTEST_SKIP() << small.reason;
    const auto project = small.folder / "demo.scp";
    const std::string old_text =
        "<?xml version=\"1.0\"?>\n<ControlSystem>" + std::string(10000, 'o') + "</ControlSystem>\n";
    { std::ofstream(project, std::ios::binary) << old_text; }
    // 4 KiB free: enough for the new text once the old file were cut, not for a second file.
    ASSERT_TRUE(small.fill_leaving(4096));
    Program p({"dev"});
    ASSERT_FALSE(p.event("window-shown").is_null());
    p.send(json{{"op", "invoke"},
                {"id", 1},
                {"label", "1"},
                {"command", "plugin:fs|write_text_file"},
                {"args", {{"path", project.string()}, {"contents", std::string(20000, 'n')}}}}
               .dump());
    json answer = p.event("invoke-answer");
    ASSERT_FALSE(answer.is_null());
    EXPECT_EQ(answer["error"], "No space left on device (os error 28)") << answer;
    const std::string kept = read_file(project);
    // A plain comparison, so that a failure prints the two sizes instead of thousands of
    // characters.
    EXPECT_TRUE(kept == old_text) << "the project file holds " << kept.size() << " bytes, not the old "
                                  << old_text.size();
    // A directory lists its entries in no fixed order, hence the sorting. Besides the project only
    // the filler may remain: a failed save must not leave a partly written file behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(small.folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"demo.scp", "filler"}));
    p.send(R"({"op":"close","label":"1"})");
    // A failed save is only an answer to the page; the program keeps running and ends normally
    // when its window is closed.
    EXPECT_EQ(p.wait().status, 0);
}

// The full log is prepared with 1,000,000 bytes in the folder where the program will look for it.
// The old contents have to move to a file named after the date and time, and the records of this
// run start a new full.log.
TEST(Program, ALogFileAtTheLimitIsRotatedBeforeTheFirstRecord) {
    TempDir home;
    const auto logs = home.path / "com.example.VaduStudio" / "logs";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "full.log", std::ios::binary) << std::string(1'000'000, 'x');
    Program p({"window", "list"}, {.data_home = home.path});
    EXPECT_EQ(p.wait().status, 0);
    std::vector<std::string> rotated;
    for (const auto& e : std::filesystem::directory_iterator(logs)) {
        const auto name = e.path().filename().string();
        if (name.starts_with("full_")) rotated.push_back(name);
    }
    // Stops the test if there is not exactly one, since rotated[0] is read next. The new
    // "full.log" does not count, as it has no underscore after "full".
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_TRUE(std::regex_match(rotated[0], std::regex(R"(full_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)"))) << rotated[0];
    // The size is unchanged, so no record was added to the old file before it was renamed.
    EXPECT_EQ(std::filesystem::file_size(logs / rotated[0]), 1'000'000u);
    // The old contents begin with "x", a record with "[": the current file holds only new text.
    EXPECT_TRUE(p.log("full").starts_with("["));
}

TEST(Program, StartUpFailuresEndWith101) {
    TempDir dir;
    // The log folder cannot be made: the log plugin fails, and with it the build.
    const auto not_a_folder = dir.put("file", "x");
    // The data home is a regular file, and no folder can be made below a file.
    Program logs({"window", "list"}, {.data_home = not_a_folder});
    auto end = logs.wait();
    EXPECT_EQ(end.status, 101);
    EXPECT_NE(end.err.find("error while building the application: plugin `log` failed to set up"), std::string::npos)
        << end.err;
    EXPECT_EQ(end.out, "");

    // The working directory is gone by the time the setup step reads it.
    const auto gone = dir.path / "gone";
    // The folder has to exist at first, because the child changes into it while being spawned. A
    // process keeps a removed folder as its working directory, but asking for its path then fails.
    std::filesystem::create_directory(gone);
    Program cwd({"window", "list"}, {.cwd = gone});
    std::filesystem::remove(gone);
    end = cwd.wait();
    EXPECT_EQ(end.status, 101);
    EXPECT_NE(end.err.find("Could not get working directory"), std::string::npos) << end.err;
    // The setup step runs after the log plugin has set up, so this failure also reaches the error
    // log, which the first one could not.
    EXPECT_NE(cwd.log("error").find("[vadu_studio_lib::log][ERROR] panicked at "), std::string::npos);
}

// --- The start-up probe ------------------------------------------------------------------------

TEST(StartUp, RunsItsStepsInOrder) {
    TempDir dir;
    const auto record = dir.path / "steps";
    Program p({"window", "list"}, {.program = studio_probe(),
                                   .env = {{"VADU_PROBE_MODE", "order"}, {"VADU_PROBE_RECORD", record.string()}}});
    const auto end = p.wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "[]\n");
    // The whole file is compared, so a missing, additional or swapped line fails. The note "(log
    // files open)" is written only if full.log exists when the single-instance plugin has set up,
    // which shows that the log plugin came first.
    EXPECT_EQ(read_file(record),
              "fatal hook\nipc router\nplugins registered\nstate registered\ncontext\n"
              "plugin fs\nplugin log\nplugin os\nplugin dialog\nplugin shell\nplugin opener\n"
              "plugin http\nplugin single-instance (log files open)\nplugin prevent-default\n"
              "built\nctrl-c waiter\nrun\nserver state registered\nfirst command started\n");
}

TEST(StartUp, AFailingContextEndsWith101AfterTwoReports) {
    Program p({"window", "list"}, {.program = studio_probe(), .env = {{"VADU_PROBE_MODE", "context-fails"}}});
    const auto end = p.wait();
    EXPECT_EQ(end.status, 101);
    // The line breaks inside the raw string belong to the pattern: first the report with the place
    // and text of the exception, then the plain line about the context. Line and column are left
    // open, so edits to the source do not break the test.
    EXPECT_TRUE(std::regex_search(end.err, std::regex(R"(^panicked at .*startup\.cpp:\d+:\d+:
application context constant does not parse: version
The generated application context failed during its creation
$)"))) << end.err;
    EXPECT_EQ(end.out, "");
    // Before the log plugin: nothing reaches the files.
    EXPECT_FALSE(std::filesystem::exists(p.log_path("error")));
}

// One mode reports a fatal error from a runtime task, the other lets an exception escape from a
// thread. Nothing here closes the window or sends a signal, so the worker alone must end the
// program; if it hung, wait() would kill it and return 128 + 9 = 137.
TEST(StartUp, AFatalErrorOnAWorkerThreadIsLoggedReportedAndEndsWith101) {
    for (const auto& [mode, message] : std::vector<std::pair<std::string, std::string>>{
             {"fatal-worker", "probe failure on a worker"}, {"terminate-worker", "probe exception on a worker"}}) {
        Program p({"dev"}, {.program = studio_probe(), .env = {{"VADU_PROBE_MODE", mode}}});
        const auto end = p.wait();
        EXPECT_EQ(end.status, 101) << mode;
        // The place between "panicked at " and this tail depends on the source, so only the
        // beginning and the end of stderr are compared.
        const std::string report_tail = ":\n" + message + "\n";
        EXPECT_TRUE(end.err.starts_with("panicked at ") && end.err.ends_with(report_tail)) << mode << ": " << end.err;
        // The record spans two lines and holds an unknown place, which has_record cannot match.
        // The message goes into the pattern unescaped, which works because it consists of letters
        // and spaces only.
        for (const char* file : {"error", "full"}) {
            const std::string log = p.log(file);
            EXPECT_TRUE(std::regex_search(
                log,
                std::regex(R"(\]\[vadu_studio_lib::log\]\[ERROR\] panicked at [^\n]+:\d+:\d+:\n)" + message + "\n")))
                << mode << " " << file << ": " << log;
        }
    }
}
