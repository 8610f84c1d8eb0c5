// The shell's parts in-process: log routing and format, window sizes, the loaders' texts, the
// window table and the exit check, the last two on a headless application.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop_shell/cli_server.hpp"
#include "desktop_shell/commands.hpp"
#include "desktop_shell/exit_rules.hpp"
#include "desktop_shell/loaders.hpp"
#include "desktop_shell/log_files.hpp"
#include "desktop_shell/state.hpp"
#include "desktop_shell/window.hpp"
#include "dff_stream_writer.hpp"
#include "program.hpp"
#include "runtime/oneshot.hpp"

using namespace desktop_shell;
using desktop_app::App;
using desktop_app::LogicalSize;
using logging::Level;
using nlohmann::json;
namespace fs = std::filesystem;
using shell_test::TempDir;

namespace {

// Wraps the result in an optional, which can be default constructed whatever T is. run_task needs
// that for the future it waits on and takes the value out again.
template <class T>
runtime::awaitable<std::optional<T>> as_optional(runtime::awaitable<T> task) {
    co_return co_await std::move(task);
}

// Runs `task` on the shell runtime and waits for it (the future wants a value it can default).
template <class T>
T run_task(runtime::awaitable<T> task) {
    // The star applies to what get() returns, the optional, and so yields the T inside. get()
    // blocks the calling thread and rethrows what the task threw, so call this from a test body
    // and not from a coroutine on the shell runtime, where it would hold a thread the task may
    // need.
    return *runtime::asio::co_spawn(desktop_app::shell_runtime(), as_optional(std::move(task)),
                                    runtime::asio::use_future)
                .get();
}

// Building from the iterator pair keeps zero bytes, which a DFF file may hold anywhere.
std::string as_text(const dff_test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// --- Log files -------------------------------------------------------------------------------

TEST(LogRouting, EachRecordGoesIntoTheFilesWhoseFilterTakesIt) {
    // One record and the names of the files expected to take it; an empty set means that no file
    // does.
    struct Case {
        std::string_view target;
        Level level;
        std::set<std::string_view> files;
    };
    // In these rows "full" takes Info and above and "error" only Error, whatever the target, while
    // a target's own file also takes lower levels. So "vadu::net" at Error lands in three files,
    // but "vadu::serial" at Debug would reach just its own. The near misses mark the edges of the
    // prefixes: "vadu::errors" and "vadu_serve" at low levels go nowhere.
    const Case cases[] = {
        {"vadu::serial", Level::Trace, {"low_level_vadu"}},
        {"vadu::serial", Level::Info, {"low_level_vadu", "full"}},
        {"vadu::net", Level::Error, {"low_level_vadu", "error", "full"}},
        {"vadu::bus_protocol", Level::Debug, {"low_level_vadu"}},
        {"vadu::networking", Level::Debug, {"low_level_vadu"}},  // a plain prefix test
        {"vadu::errors", Level::Debug, {}},
        {"vadu::serial", Level::Warn, {"low_level_vadu", "full"}},
        {"vadu_server::ws", Level::Debug, {"vadu_server"}},
        {"vadu_server::ws", Level::Error, {"vadu_server", "error", "full"}},
        {"vadu_server::vadu_handler::handler", Level::Info, {"vadu_server", "full"}},
        {"vadu_server", Level::Trace, {"vadu_server"}},
        {"vadu_serve", Level::Trace, {}},
        {"http_access", Level::Info, {"vadu_server", "full"}},
        {"http_access", Level::Debug, {}},
        {"http_access::x", Level::Info, {"full"}},  // the access log's target is compared in full
        {"vadu_studio_lib::window", Level::Info, {"full"}},
        {"vadu_studio_lib::window", Level::Debug, {}},
        {"vadu_studio_lib::log", Level::Error, {"error", "full"}},
        {"webview", Level::Warn, {"frontend", "full"}},
        {"webview:web/main.tsx:10", Level::Debug, {"frontend"}},
        {"web", Level::Error, {"error", "full"}},
    };
    for (const auto& c : cases) {
        // The set is built by asking the filters one by one and is compared whole, so a file that
        // takes a record wrongly fails the case just as a missing one does.
        std::set<std::string_view> files;
        for (LogFile file : kLogFiles) {
            if (log_file_takes(file, c.level, c.target)) files.insert(log_file_name(file));
        }
        EXPECT_EQ(files, c.files) << c.target << " at " << logging::level_name(c.level);
    }
}

TEST(LogRecord, IsOneLineOfDateTimeTargetAndLevelInUtc) {
    const auto at = std::chrono::system_clock::from_time_t(1738328709);  // 2025-01-31 13:05:09 UTC
    EXPECT_EQ(format_log_record({Level::Info, "vadu_studio_lib", "hello", at}),
              "[2025-01-31][13:05:09][vadu_studio_lib][INFO] hello\n");
    // The 999 ms are cut off, not rounded up to 13:05:10. The line break inside the message is
    // written as it is, so this record covers two lines of the file.
    EXPECT_EQ(format_log_record({Level::Trace, "vadu::serial", "two\nlines", at + std::chrono::milliseconds(999)}),
              "[2025-01-31][13:05:09][vadu::serial][TRACE] two\nlines\n");
    // An empty message still leaves the space after the level.
    EXPECT_EQ(format_log_record({Level::Warn, "x", "", at}), "[2025-01-31][13:05:09][x][WARN] \n");
}

// panic_hook wraps the next handler in the chain, here one that collects the report texts. The
// hook runs once without and once with a log capture, and both calls must reach that handler.
TEST(PanicHook, LogsWhenLoggingIsOnAndAlwaysHandsOn) {
    std::vector<std::string> handed;
    auto hook = panic_hook([&](const errors::FatalReport& r) { handed.push_back(r.text()); });
    const errors::FatalReport report{"boom", errors::SourceLocation::current()};
    logging::disable_stderr();
    hook(report);  // logging is off: no record
    {
        // Logging is on only while the capture lives, so the second call has to stay inside this
        // block.
        logging::LogCapture capture;
        hook(report);
        EXPECT_TRUE(capture.contains(Level::Error, "vadu_studio_lib::log", report.text()));
    }
    // Two reports handed on from two calls: the state of logging decides about the record, not
    // about the handing on.
    EXPECT_EQ(handed.size(), 2u);
}

// --- Window sizes ----------------------------------------------------------------------------

TEST(WindowSize, ComesFromTheRootsOwnProperties) {
    using dff_convert::DffValue;
    const auto i = [](dff_convert::DffInteger v) { return DffValue::integer(v); };
    const auto f = [](double v) { return DffValue::floating(v); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The root's properties in file order, the size expected from them (none where they give no
    // usable one) and, for one row, the properties of a child node.
    struct Case {
        std::vector<std::pair<std::string, DffValue>> properties;
        std::optional<LogicalSize> size;
        std::vector<std::pair<std::string, DffValue>> child = {};
    };
    // Width comes from ClientWidth, else Width; height from ClientHeight, else Height, with 72
    // added in either case: 400 gives 472 and 420 gives 492. The order of the properties does not
    // matter. The limits hold after the addition: a height of 32695 gives 32767 and passes, -50
    // gives 22 and passes, -72 gives 0 and is refused.
    const Case cases[] = {
        {{{"ClientWidth", i(600)}, {"ClientHeight", i(400)}}, LogicalSize{600, 472}},
        {{{"Width", i(500)}, {"ClientHeight", i(300)}}, LogicalSize{500, 372}},
        {{{"ClientWidth", i(600)}, {"Height", i(420)}}, LogicalSize{600, 492}},
        {{{"Height", i(10)}, {"ClientWidth", i(600)}, {"Width", i(10)}, {"ClientHeight", i(400)}},
         LogicalSize{600, 472}},
        {{{"ClientWidth", f(600.5)}, {"ClientHeight", f(400.25)}}, LogicalSize{600.5, 472.25}},
        {{{"ClientWidth", i(18446744073709551615u)}, {"ClientHeight", i(1)}}, std::nullopt},  // beyond 32767
        {{{"ClientWidth", DffValue::string("600")}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", DffValue::identifier("600")}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", DffValue::boolean(true)}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", DffValue::list({i(600)})}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", DffValue::nil()}, {"Width", i(500)}, {"ClientHeight", i(400)}}, LogicalSize{500, 472}},
        // A float that is no number has no JSON number either ("null"): the other property counts.
        {{{"ClientWidth", f(nan)}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", i(600)}, {"ClientHeight", f(inf)}, {"Height", i(420)}}, LogicalSize{600, 492}},
        {{{"ClientWidth", i(600)}}, std::nullopt},
        {{}, std::nullopt, {{"ClientWidth", i(600)}, {"ClientHeight", i(400)}}},  // a child's own
        {{}, std::nullopt},
        {{{"ClientWidth", i(0)}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", i(-5)}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", i(600)}, {"ClientHeight", i(-72)}}, std::nullopt},
        {{{"ClientWidth", i(600)}, {"ClientHeight", i(-50)}}, LogicalSize{600, 22}},
        {{{"ClientWidth", f(1e300)}, {"ClientHeight", i(400)}}, std::nullopt},
        {{{"ClientWidth", i(32767)}, {"ClientHeight", i(32695)}}, LogicalSize{32767, 32767}},
        {{{"ClientWidth", i(32768)}, {"ClientHeight", i(400)}}, std::nullopt},
    };
    for (const auto& c : cases) {
        dff_convert::DffNode root{"Form1", "TVADUForm", {}, {}};
        std::string described;
        for (const auto& [name, value] : c.properties) {
            root.properties.insert(name, value);
            described += name + " ";
        }
        // The child gets a full pair of client sizes while the root has none, so a search that
        // went down the tree would find 600 by 472 and fail the row.
        if (!c.child.empty()) {
            root.children.push_back({"Panel1", "TPanel", {}, {}});
            for (const auto& [name, value] : c.child) root.children.back().properties.insert(name, value);
            described += "(child's)";
        }
        // The property names are printed on failure because the table rows have no names of their
        // own.
        EXPECT_EQ(window_size_from_dff(root), c.size) << described;
    }
}

TEST(WindowSettings, FollowTheMode) {
    using Mode = desktop_ipc::WindowMode;
    const std::optional<LogicalSize> none;
    // Compares the three settings that depend on the mode: the inner size, the smallest inner size
    // (none when there is no lower bound) and whether the window can be maximized.
    const auto check = [](const WindowSettings& s, LogicalSize inner, std::optional<LogicalSize> min, bool max) {
        EXPECT_EQ(s.inner_size, inner);
        EXPECT_EQ(s.min_inner_size, min);
        EXPECT_EQ(s.maximizable, max);
    };
    // These three modes share one set of settings. The Mode(...) casts give the list a single
    // element type, as the alternatives are types of their own.
    for (const Mode& m : {Mode(Mode::Dev{}), Mode(Mode::ModbusHelper{}), Mode(Mode::VelmoraConfigurator{})}) {
        check(window_settings(m, none), {1460, 800}, LogicalSize{560, 460}, true);
    }
    // A size found in the form is used as it stands, and such a window can neither be maximized
    // nor has a minimum.
    check(window_settings(Mode::Dff{}, LogicalSize{600, 472}), {600, 472}, none, false);
    check(window_settings(Mode::ConfigurableDff{}, none), {300, 300}, LogicalSize{300, 300}, true);
    check(window_settings(Mode::Cfg{}, none), {512, 384}, none, false);
    // The size of 1 by 1 is passed to show that this mode ignores it and keeps its own 512 by 384.
    check(window_settings(Mode::ConfigurableCfg{}, LogicalSize{1, 1}), {512, 384}, none, false);
    check(window_settings(Mode::Log{}, none), {840, 720}, LogicalSize{300, 300}, true);
}

// --- Loaders ---------------------------------------------------------------------------------

TEST(Loaders, ReportTheirTexts) {
    TempDir dir;
    const auto missing = dir.path / "missing.dff";
    fs::create_directory(dir.path / "folder.dff");
    const auto empty = dir.put("empty.dff", "");
    const auto bad = dir.put("bad.dff", "not a form");
    // The byte E4 opens a three-byte sequence in UTF-8, but a line feed follows it, so the text is
    // invalid although it would be readable as Latin-1.
    const auto latin = dir.put("latin.cfg", "P0001 \xE4\n");

    // Both helpers go straight to error(), so they are only for paths whose loading has to fail.
    const auto dff_error = [](fs::path p) { return run_task(load_dff_json(p)).error().message; };
    const auto text_error = [](fs::path p) { return run_task(read_text_file(p)).error().message; };
    EXPECT_EQ(dff_error(missing), "No such file or directory");
    EXPECT_EQ(text_error(missing), "No such file or directory");
    // The folder is named like a form on purpose: the error depends on what the path is, not on
    // its extension.
    EXPECT_EQ(dff_error(dir.path / "folder.dff"), "Is a directory");
    EXPECT_EQ(text_error(dir.path / "folder.dff"), "Is a directory");
    // An empty file and one with foreign content give the same short text, without the parser's
    // details.
    EXPECT_EQ(dff_error(empty), "Dff parse error");
    EXPECT_EQ(dff_error(bad), "Dff parse error");
    EXPECT_EQ(text_error(latin), "stream did not contain valid UTF-8");
    // The kind separates errors reported by the operating system from those the loader words
    // itself, such as the size limit's, which is made with IoError::other.
    EXPECT_EQ(run_task(read_text_file(missing)).error().kind, IoError::Kind::Os);
}

TEST(Loaders, GiveTheTreeAndTheTextUnchanged) {
    TempDir dir;
    const auto form = dir.put(
        "form.dff",
        as_text(dff_test::file(dff_test::Obj{"TVADUForm", "Main", {{"ClientWidth", dff_test::v_int16(600)}}, {}})));
    auto tree = run_task(load_dff_json(form));
    ASSERT_TRUE(tree.ok());
    // The form's properties sit in the same object as Children, Name and Type. The comparison is
    // between JSON values, so the order of the keys and the spacing in this literal do not matter.
    EXPECT_EQ(*tree, json::parse(R"({"Children":[],"ClientWidth":600,"Name":"Main","Type":"TVADUForm"})"));
    // The byte order mark and the CR LF line end must both survive, since the text is handed on
    // byte for byte.
    const std::string bom = "\xEF\xBB\xBFP0001 0001\r\n";
    EXPECT_EQ(run_task(read_text_file(dir.put("bom.cfg", bom))).value(), bom);
    EXPECT_EQ(run_task(read_text_file(dir.put("empty.cfg", ""))).value(), "");
}

TEST(Loaders, ReadFilesUpToTheirLimitAndRefuseLargerOnesUnread) {
    TempDir dir;
    // Files of the letter P are valid UTF-8 but no form, so at the limit the text loader succeeds
    // and the DFF loader gets as far as its parser.
    const auto text_at = [&](std::string name, std::uint64_t size) { return dir.put(name, std::string(size, 'P')); };
    const auto too_large = [](const fs::path& p, std::uint64_t size, const char* limit) {
        return "File is too large: " + p.string() + " is " + std::to_string(size) + " bytes; the limit is " + limit;
    };
    // The limits are spelled out here, 4194304 and 16777216 bytes, instead of taken from the
    // constants, so changing a constant fails the test until these lines and the expected texts
    // follow.
    constexpr std::uint64_t text_limit = 4 << 20;
    constexpr std::uint64_t dff_limit = 16 << 20;
    EXPECT_EQ(kTextFileLimit, text_limit);
    EXPECT_EQ(kDffFileLimit, dff_limit);

    // The limit is inclusive: a file of exactly 4194304 bytes is read in full, and one of 4194305
    // is refused.
    const auto cfg = text_at("limit.cfg", text_limit);
    EXPECT_EQ(run_task(read_text_file(cfg)).value().size(), text_limit);
    const auto over = text_at("over.scp", text_limit + 1);
    EXPECT_EQ(run_task(read_text_file(over)).error(), IoError::other(too_large(over, text_limit + 1, "4 MiB")));
    // A DFF file at the limit is read (and is no form); one byte more is refused before parsing.
    EXPECT_EQ(run_task(load_dff_json(text_at("limit.dff", dff_limit))).error().message, "Dff parse error");
    const auto big_dff = text_at("over.dff", dff_limit + 1);
    EXPECT_EQ(run_task(load_dff_json(big_dff)).error().message, too_large(big_dff, dff_limit + 1, "16 MiB"));
    // The variant that gives the tree as text keeps the same limit and reports it in the same
    // words.
    EXPECT_EQ(run_task(load_dff_json_text(big_dff)).error().message, too_large(big_dff, dff_limit + 1, "16 MiB"));

    // The size comes from the file system: a sparse file of 1 GiB is refused without reading it.
    const auto sparse = dir.path / "sparse.cfg";
    { std::ofstream(sparse, std::ios::binary).put('P'); }
    // Growing the file this way sets its length without writing the bytes, so the test needs
    // hardly any disk space.
    fs::resize_file(sparse, std::uint64_t{1} << 30);
    EXPECT_EQ(run_task(read_text_file(sparse)).error().message, too_large(sparse, std::uint64_t{1} << 30, "4 MiB"));
    // Where it does not know the size, reading stops one byte past the limit.
    EXPECT_EQ(run_task(read_text_file("/dev/zero")).error().message,
              "File is too large: /dev/zero is more than 4194304 bytes; the limit is 4 MiB");
}

// --- The window table and the exit check, on a headless application ---------------------------

namespace {

// Holds what the application tests share and runs one body per test. The main loop occupies the
// test's own thread while the body runs as a coroutine on the shell runtime, so work for the main
// thread goes through the App handle. The CLI server's state is a member, so a test can inspect
// and change it from outside the application.
struct Shell {
    std::shared_ptr<CliServerState> cli = std::make_shared<CliServerState>();

    // Runs the loop here and `body` on the shell runtime; the body ends the loop.
    void run(std::function<runtime::awaitable<void>(App)> body) {
        desktop_app::Builder builder;
        builder.manage(std::make_shared<WindowState>());
        builder.manage(cli);
        auto server = std::make_shared<VaduServerState>();
        // The token and the address are fixed because tests compare them exactly, in window
        // configurations and in the answer of the server start command.
        server->auth_token = std::string(43, 'A') + "=";
        server->server_address = "127.0.0.1:4321";
        builder.manage(server);
        // The promise is shared because the setup closure and the completion handler both hold it,
        // and a promise itself cannot be copied.
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        // Setup only starts the body and returns at once. The loop can then begin to turn, which
        // the body needs as soon as it waits for something done on the main thread.
        builder.setup([body, done](App& app) -> desktop_app::SetupResult {
            runtime::asio::co_spawn(desktop_app::shell_runtime(), body(app),
                                    [done](std::exception_ptr) { done->set_value(); });
            return {};
        });
        auto built = builder.build({"com.example.ShellTest", "Shell Test", "1.0.0", {}}, {.force_headless = true});
        ASSERT_TRUE(built.ok());
        // Events go to the shell's own handler, so the exit check under test decides here whether
        // the loop may end.
        built->run_until_exit([](App& app, desktop_app::RunEvent& e) { on_run_event(app, e); });
        // The loop can end before the body has returned, for example right after app.exit(0). The
        // body writes to locals of the test through references, so run waits for its end before
        // the test reads them.
        EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
};

// Calls are made before their co_await throughout: g++ 12 destroys argument temporaries that
// live across a suspension twice.
runtime::awaitable<std::string> command(App app, desktop_cli::CliCommand c, bool flag = false) {
    auto handling = handle_command(app, {std::move(c), flag});
    auto result = co_await std::move(handling);
    // Errors become plain text, so a test can compare successes and failures in one list of
    // answers. A command that succeeds without output answers "(none)".
    if (!result) co_return "error: " + result.error().message;
    co_return result->output.value_or("(none)");
}

// The commands one after another, the one at `flagged` with the allow-unreleased flag; their answers.
runtime::awaitable<std::vector<std::string>> commands(App app, std::vector<desktop_cli::CliCommand> list,
                                                      std::optional<std::size_t> flagged = std::nullopt) {
    std::vector<std::string> answers;
    // One command is finished before the next is asked, which makes the labels in the answers
    // predictable.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Comparing an empty optional with an index gives false, so without `flagged` no command
        // gets the flag. The entry of the list is moved out and must not be used again.
        auto asking = command(app, std::move(list[i]), flagged == i);
        auto answer = co_await std::move(asking);
        answers.push_back(std::move(answer));
    }
    co_return answers;
}

// Gives the main thread a turn: it queues a job there and resumes once that job has run. Await it
// from the shell runtime only, because on the main thread it would wait for itself.
runtime::awaitable<void> main_round_trip(App app) {
    auto [tx, rx] = runtime::make_oneshot<bool>();
    // The closure holds a shared pointer, so it can be copied while the sender remains a single
    // object.
    auto sender = std::make_shared<runtime::OneshotSender<bool>>(std::move(tx));
    app.run_on_main_thread([sender] { sender->send(true); });
    co_await rx.recv();
}

}  // namespace

TEST(WindowTable, LabelsCountUpAndAreNeverReused) {
    Shell shell;
    std::vector<std::string> answers;
    std::map<std::string, desktop_ipc::WindowConfig> configs;
    shell.run([&](App app) -> runtime::awaitable<void> {
        using C = desktop_cli::CliCommand;
        // The flag index 2 counts commands, not windows: index 0 is the listing and index 1 the
        // first Dev, so the flag falls on the second Dev, which becomes window "2". The
        // configurations checked at the end depend on this.
        auto first = commands(app,
                              {C::ListWindows{}, C::Dev{}, C::Dev{}, C::Dev{}, C::ListWindows{}, C::CloseWindow{"2"},
                               C::CloseWindow{"9"}},
                              2);
        answers = co_await std::move(first);
        // The close request goes to the page as its event; a window without a listener is
        // destroyed in a job of its own after that, so give the main thread a few turns.
        for (int turn = 0; turn < 100 && app.get_window("2"); ++turn) {
            auto closing = main_round_trip(app);
            co_await std::move(closing);
        }
        // The missing form fails without using up a label: the next window is "4", not "5", and
        // the freed "2" is not given out again.
        auto then = commands(app, {C::ListWindows{}, C::ConfigurableDff{"/nonexistent/form.dff"}, C::ModbusHelper{}});
        for (auto& answer : co_await std::move(then)) answers.push_back(answer);
        {
            auto& table = app.state<WindowState>();
            // The table is copied under its lock while the application still exists; the checks
            // run after the loop has ended.
            auto guard = co_await table.mutex.lock();
            configs = table.inner.configs;
        }
        // No CLI server runs here, so closing the remaining windows is enough to let the loop end,
        // with no call to exit.
        for (auto& w : app.windows()) w.close();
    });
    // Closing the unknown window "9" answers just like closing "2", so closing a window that is
    // not there is no error.
    EXPECT_EQ(answers, (std::vector<std::string>{"[]", "1", "2", "3", R"(["1","2","3"])", "(none)", "(none)",
                                                 R"(["1","3"])", "error: No such file or directory", "4"}));
    ASSERT_EQ(configs.size(), 4u);  // the closed window's entry stays
    EXPECT_FALSE(configs["1"].allow_unreleased);
    EXPECT_TRUE(configs["2"].allow_unreleased);
    EXPECT_FALSE(configs["3"].allow_unreleased);
    EXPECT_EQ(configs["4"].mode, desktop_ipc::WindowMode(desktop_ipc::WindowMode::ModbusHelper{}));
    // Address and token were given to no command; the window's configuration takes them from the
    // managed server state.
    EXPECT_EQ(configs["4"].server_address, "127.0.0.1:4321");
    EXPECT_EQ(configs["4"].auth_token, std::string(43, 'A') + "=");
}

TEST(WindowTable, ConcurrentBuildsGetDistinctLabels) {
    Shell shell;
    std::vector<std::string> labels;
    shell.run([&](App app) -> runtime::awaitable<void> {
        // The eight builds are started before any is waited for, so they can overlap. get() then
        // blocks the runtime thread this body is on, which means the builds need another thread of
        // the shell runtime to proceed.
        std::vector<std::future<std::string>> builds;
        for (int i = 0; i < 8; ++i) {
            builds.push_back(runtime::asio::co_spawn(
                desktop_app::shell_runtime(), command(app, desktop_cli::CliCommand::Dev{}), runtime::asio::use_future));
        }
        for (auto& b : builds) labels.push_back(b.get());
        for (auto& w : app.windows()) w.close();
        co_return;
    });
    // Which build gets which label is left open, so the labels are sorted, and by number rather
    // than as text. The result must be 1 to 8 with neither a gap nor a repeat.
    std::sort(labels.begin(), labels.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

// Stops the recorded CLI server and waits until its accept loop has unwound on its strand, so
// the runtime never ends with the loop still parked.
runtime::awaitable<bool> stop_cli_server(Shell& shell) {
    // The task is fetched before stop(), after which the record no longer counts as a running
    // server. The lock is a temporary that ends with its statement, so the next line can take it
    // again, and it is not held during the waits below.
    const auto loop = lock_unpoisoned(*shell.cli)->server->task;
    lock_unpoisoned(*shell.cli)->stop();
    runtime::asio::steady_timer pause(co_await runtime::asio::this_coro::executor);
    // At most 1000 pauses of 5 ms, about five seconds; if the loop has not finished by then, the
    // answer is false and the caller's check fails.
    for (int i = 0; i < 1000 && !loop->finished; ++i) {
        pause.expires_after(std::chrono::milliseconds(5));
        auto waiting = pause.async_wait(runtime::asio::use_awaitable);
        co_await std::move(waiting);
    }
    co_return loop->finished.load();
}

// Asks may_exit in six situations, in an order where one condition changes at a time as far as
// possible. The server is a record made by hand with no accept loop behind it, so its `finished`
// flag can be set freely to play a live or an ended server.
TEST(MayExit, NeedsNoWindowAndNoLiveCliServer) {
    Shell shell;
    std::vector<bool> answers;
    auto task = std::make_shared<CliServerTask>();
    shell.run([&](App app) -> runtime::awaitable<void> {
        answers.push_back(may_exit(app));
        lock_unpoisoned(*shell.cli)->server = CliServer::Running{task, "127.0.0.1:5555"};
        answers.push_back(may_exit(app));
        task->finished = true;  // ended by itself: counts as absent
        answers.push_back(may_exit(app));
        // The task still counts as finished here, so the false that follows comes from the open
        // window alone.
        auto opening = command(app, desktop_cli::CliCommand::Dev{});
        auto label = co_await std::move(opening);
        answers.push_back(may_exit(app));
        // The server must count as live again before the window closes; otherwise that close would
        // end the loop and the remaining questions could not be asked.
        task->finished = false;
        // The window's close asks to exit without a code: prevented while the server lives.
        app.get_window(label)->close();
        // The close is carried out on the main thread, so the body gives it two turns before
        // asking again.
        for (int i = 0; i < 2; ++i) {
            auto trip = main_round_trip(app);
            co_await std::move(trip);
        }
        answers.push_back(may_exit(app));
        lock_unpoisoned(*shell.cli)->stop();  // a record without a loop
        answers.push_back(may_exit(app));
        // The exit request made by the window's close was turned down earlier, so the body has to
        // end the loop itself.
        app.exit(0);
    });
    // In order: nothing open; live server; ended server; window open; window closed with a live
    // server; server stopped.
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, false, true}));
}

// Starts a real CLI server on a port chosen at run time, asks it the same command over a socket,
// stops it and then searches the captured log. The answer must carry the token in clear, while the
// log may show it only as redacted.
TEST(CliServerRecord, StartsOnceStopsQuietlyAndKeepsTheTokenOutOfItsTrace) {
    using runtime::asio::ip::tcp;
    namespace asio = runtime::asio;
    Shell shell;
    logging::LogCapture log;
    std::vector<std::string> answers;
    std::string reply;
    bool running_after_stop = true;
    shell.run([&](App app) -> runtime::awaitable<void> {
        using C = desktop_cli::CliCommand;
        // Stopping comes first, with no server running, and must be no error. The second start
        // must give the first one's answer, port included.
        auto asking = commands(app, {C::StopServer{}, C::StartServer{}, C::StartServer{}});
        answers = co_await std::move(asking);
        const auto address = json::parse(answers[1], nullptr, false).value("cli_server", "127.0.0.1:0");
        const auto port = static_cast<unsigned short>(std::stoi(address.substr(10)));
        // The start answer once more, asked over the server itself.
        tcp::socket client(co_await asio::this_coro::executor);
        auto connecting = client.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
        co_await std::move(connecting);
        // The greeting has to come before the command on the connection, and the line feed ends
        // the command.
        const std::string lines = std::string(kDefaultCliGreeting) + "server start\n";
        auto writing = asio::async_write(client, asio::buffer(lines), asio::use_awaitable);
        co_await std::move(writing);
        auto reading = asio::async_read_until(client, asio::dynamic_buffer(reply), '\n', asio::use_awaitable);
        co_await std::move(reading);
        // The accept loop has to unwind before exit ends the application, so the stop is awaited
        // here.
        auto stopping = stop_cli_server(shell);
        EXPECT_TRUE(co_await std::move(stopping));
        running_after_stop = lock_unpoisoned(*shell.cli)->running();
        app.exit(0);
    });
    const std::string token = std::string(43, 'A') + "=";
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "(none)");
    // The answer is checked from both ends because the port between them differs from run to run.
    EXPECT_TRUE(answers[1].starts_with(R"({"auth_token":")" + token + R"(","cli_server":"127.0.0.1:)")) << answers[1];
    EXPECT_TRUE(answers[1].ends_with(R"(","vadu_server":"127.0.0.1:4321"})")) << answers[1];
    EXPECT_EQ(answers[2], answers[1]);  // the running server, untouched
    EXPECT_EQ(reply, answers[1] + "\n");
    EXPECT_FALSE(running_after_stop);

    const auto records = log.entries("vadu_studio_lib::cli_server");
    // Matches the start of a message only, since these records continue with a port that changes.
    const auto has = [&](logging::Level level, std::string_view start) {
        return std::any_of(records.begin(), records.end(),
                           [&](const auto& r) { return r.level == level && r.message.starts_with(start); });
    };
    EXPECT_TRUE(has(Level::Info, "Starting CLI server on: 127.0.0.1:"));
    EXPECT_TRUE(has(Level::Trace, "Split CLI args from 127.0.0.1:"));
    EXPECT_TRUE(
        log.contains(Level::Trace, "vadu_studio_lib::cli_server", "Parsed cli args into: (StartServer, false)"));
    // The opening up to the token's first character, {"auth_token":", is 15 characters long. The
    // token has 44, so the rest is taken from index 59 and the text between is replaced by the
    // mark the log is expected to show.
    const std::string result = answers[1].substr(0, 15) + "<redacted>" + answers[1].substr(15 + token.size());
    std::string shown;
    desktop_ipc::fmt_debug_str(result, shown);
    EXPECT_TRUE(
        log.contains(Level::Trace, "vadu_studio_lib::cli_server", "CommandResult { output: Some(" + shown + ") }"));
    // Goes through the records of every target, not just the CLI server's, because the token
    // passes through other parts of the shell too.
    for (const auto& r : log.entries()) EXPECT_EQ(r.message.find(token), std::string::npos) << r.message;
}

// A guard that is destroyed while an exception unwinds marks its mutex as poisoned, and the next
// lock_unpoisoned then ends the process instead of handing out a value left half changed.
TEST(PoisonMutexDeath, ALockAfterAFailedHolderIsFatal) {
    // In this style the child process starts the test binary anew instead of only forking, which
    // matters because earlier tests may have left runtime threads behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PoisonMutex<int> mutex;
            try {
                // The guard must be alive when the exception is thrown. The catch below swallows
                // the exception, so the exit can only come from the second lock.
                auto guard = lock_unpoisoned(mutex);
                throw std::runtime_error("holder failed");
            } catch (const std::exception&) {}
            lock_unpoisoned(mutex);
        },
        testing::ExitedWithCode(errors::kFatalExitCode), "Poison not handled");
}
