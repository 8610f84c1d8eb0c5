// The pages' calls to the shell through the headless backend: in-process through the test hook
// (App::invoke_as, as a given window label), and end to end through vadu-studio's control
// channel.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <regex>

#include "desktop_shell/commands.hpp"
#include "desktop_shell/exit_rules.hpp"
#include "desktop_shell/ipc.hpp"
#include "desktop_shell/state.hpp"
#include "desktop_shell/window.hpp"
#include "dff_convert/dff_convert.hpp"
#include "dff_stream_writer.hpp"
#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "program.hpp"
#include "text/json_text.hpp"

using namespace desktop_shell;
using desktop_app::App;
using nlohmann::json;
using Answer = errors::Result<std::string, std::string>;
using Command = desktop_cli::CliCommand;
namespace fs = std::filesystem;
using shell_test::TempDir;

namespace {

// Forty-three characters and a closing "=", the shape that the pattern in the last test demands of
// the running program's token. IpcShell::run gives the shell this same value, so expected answers
// can be compared as whole strings.
const std::string kToken = std::string(43, 'A') + "=";
// The tail of an expected configuration, broken off right after its last key: a test appends true
// or false and the closing brace. The address must stay equal to the one set in IpcShell::run.
const std::string kServer = R"("serverAddress":"127.0.0.1:4321","authToken":")" + kToken + R"(","allowUnreleased":)";

// A form with a size, a caption and one child; its JSON keys sort as bytes.
std::string dff_form() {
    using namespace dff_test;
    // The properties go in as ClientWidth, ClientHeight, Caption, and kFormJson expects them
    // sorted, so a comparison with it covers the key order as well as the values.
    const Bytes bytes =
        file(Obj{"TVADUForm",
                 "Form1",
                 {{"ClientWidth", v_int16(600)}, {"ClientHeight", v_int16(400)}, {"Caption", v_str("Damper")}},
                 {Obj{"TLabel", "Label1", {{"Caption", v_str("Flow")}}, {}}}});
    return std::string(bytes.begin(), bytes.end());
}
// Compared byte for byte, so it has no spaces between members. "Caption" comes before "Children"
// because 'a' sorts before 'h', and the object's own class and name appear as "Type" and "Name"
// among its properties.
const std::string kFormJson =
    R"({"Caption":"Damper","Children":[{"Caption":"Flow","Children":[],"Name":"Label1","Type":"TLabel"}],)"
    R"("ClientHeight":400,"ClientWidth":600,"Name":"Form1","Type":"TVADUForm"})";

// What the headless backend has written to the control channel so far.
std::string control_output(int fd) {
    // A single read that does not block and takes at most 4096 bytes. It gives an empty string
    // when nothing is waiting, so call it only once the expected output must have been written.
    // What it returns is consumed and will not be seen by a second call.
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The dispatcher's runtime, for the life of the process as in the program: the application (and
// with it the router) may go after the test, when the last shell task lets go of it.
runtime::asio::thread_pool& main_runtime() {
    // Allocated and never deleted, so no static destructor stops the pool while a late task still
    // holds the router. With its single thread, handlers on this runtime run one at a time.
    static auto* pool = new runtime::asio::thread_pool(1);
    return *pool;
}

// A headless application with the shell's state and the IPC router, its loop on the test's
// thread and `body` on the shell runtime; the body ends the loop. The test keeps the other end
// of the control channel (`control`).
struct IpcShell {
    // Stays at -1 until run() has made the socket pair, which is how the destructor knows whether
    // there is anything to close. Only this end is closed here; the other is handed to the
    // application.
    int control = -1;

    ~IpcShell() {
        if (control >= 0) close(control);
    }

    // Blocks the calling thread until the body calls app.exit. The ASSERT macros return from run()
    // only, not from the test that called it, so a test must check its collected results for size
    // before it indexes them.
    void run(std::function<runtime::awaitable<void>(App)> body) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        control = fds[0];
        desktop_app::Builder builder;
        builder.manage(std::make_shared<WindowState>());
        builder.manage(std::make_shared<CliServerState>());
        auto server = std::make_shared<VaduServerState>();
        // The token and the address have to agree with kServer, since the shell copies them into
        // the configurations that the tests compare.
        server->auth_token = kToken;
        server->server_address = "127.0.0.1:4321";
        builder.manage(server);
        builder.invoke_handler(build_ipc_router(main_runtime().get_executor()));
        // Held through a shared pointer because a promise can only be moved, while the setup
        // lambda that captures it stays copyable this way. The completion handler below shares it
        // too.
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        builder.setup([body, done](App& app) -> desktop_app::SetupResult {
            // co_spawn only starts the body, so setup returns at once and the loop can begin on
            // the test's thread. The handler runs when the body has ended, normally or by an
            // exception, and fulfils the promise in both cases; an exception is recorded as a test
            // failure instead of being lost.
            runtime::asio::co_spawn(desktop_app::shell_runtime(), body(app), [done](std::exception_ptr e) {
                if (e) ADD_FAILURE() << "the test's body failed";
                done->set_value();
            });
            return {};
        });
        // The second socket goes to the headless backend, whose output then arrives at `control`.
        // The identifier given here turns up again as a folder name in the log folder test.
        auto built = builder.build({"com.example.ShellTest", "Shell Test", "1.0.0", {}},
                                   {.force_headless = true, .control_fd = fds[1]});
        ASSERT_TRUE(built.ok());
        built->run_until_exit([](App& app, desktop_app::RunEvent& e) { on_run_event(app, e); });
        // The body calls app.exit from its own coroutine, so the loop can return before that
        // coroutine has finished. The bodies refer to the test's local variables, which must not
        // go away under them; hence the wait, limited to ten seconds.
        EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
};

// Calls are made before their co_await throughout: g++ 12 destroys argument temporaries that
// live across a suspension twice.
runtime::awaitable<Answer> ask(App app, std::string label, std::string command, json args = json::object()) {
    // The parameters are taken by value so that they live in the coroutine's frame. References
    // could outlast the caller's strings, because the call is made first and awaited in a later
    // statement.
    auto asking = app.invoke_as(std::move(label), std::move(command), std::move(args));
    co_return co_await std::move(asking);
}

// Gives back the command's output, which for the commands used here is the label of the new
// window. A failure becomes text starting with "error: ", so it shows up in a comparison of labels
// instead of ending the body early.
runtime::awaitable<std::string> open(App app, Command command, bool allow_unreleased = false) {
    auto handling = handle_command(app, {std::move(command), allow_unreleased});
    auto result = co_await std::move(handling);
    co_return result ? result->output.value_or("") : "error: " + result.error().message;
}

}  // namespace

TEST(IpcStartupConfig, EachWindowGetsItsOwnConfigurationByteForByte) {
    TempDir dir;
    const auto form = dir.put("form.dff", dff_form());
    // Quotes, a line break and a backslash each need escaping in JSON. The expected texts below
    // are raw strings, so the backslashes in them are the ones that the page receives.
    const auto cfg = dir.put("unit.cfg", "P0001 \"0002\"\n\\x");
    const auto scp = dir.put("project.scp", "<Project/>");
    using Unit = desktop_ipc::UnitConnectionProps;
    // An absent baud rate must come out as null, not be left out, and {0, 1} as group 0, station
    // 1. A default VaduUnit comes out as the plain string "central".
    const Unit serial = Unit::Serial{"/dev/ttyUSB0", std::nullopt, {0, 1}};
    const Unit central = Unit::Net{"127.0.0.1:1024", desktop_ipc::VaduUnit{}};
    const std::string serial_json =
        R"({"type":"serial","serialPort":"/dev/ttyUSB0","baudrate":null,"vaduUnit":{"module":{"group":0,"station":1}}})";
    const std::string central_json = R"({"type":"net","socketAddr":"127.0.0.1:1024","vaduUnit":"central"})";
    // `allow` is used twice: it is passed to the command, and it selects the last member of the
    // expected text.
    struct Case {
        Command command;
        bool allow;
        std::string want;  // the members before the server's
    };
    // The flag is true for the second case alone, so a value shared between windows would show.
    // The position in this list also fixes the label: index 0 is window "1", index 1 is window
    // "2".
    const std::vector<Case> cases = {
        {Command::Dev{}, false, R"("mode":"dev")"},
        {Command::Dff{form, serial}, true,
         R"("mode":"dff","dffJson":)" + kFormJson + R"(,"connection":)" + serial_json},
        {Command::ConfigurableDff{form}, false, R"("mode":"configurable-dff","dffJson":)" + kFormJson},
        {Command::Cfg{cfg, central}, false,
         R"("mode":"cfg","cfgText":"P0001 \"0002\"\n\\x","connection":)" + central_json},
        {Command::ConfigurableCfg{cfg}, false, R"("mode":"configurable-cfg","cfgText":"P0001 \"0002\"\n\\x")"},
        {Command::VelmoraConfigurator{}, false,
         R"("mode":"velmora-configurator","scp":null,"vaduCon":null,"extract":false)"},
        {Command::VelmoraConfigurator{scp, desktop_ipc::VaduConnectionProps::Serial{"/dev/ttyS0", 9600}, true}, false,
         R"("mode":"velmora-configurator","scp":"<Project/>",)"
         R"("vaduCon":{"type":"serial","serialPort":"/dev/ttyS0","baudrate":9600},"extract":true)"},
        {Command::ModbusHelper{}, false, R"("mode":"modbus-helper")"},
        {Command::Log{central}, false, R"("mode":"log","connection":)" + central_json},
    };
    IpcShell shell;
    std::vector<std::string> labels;
    std::vector<Answer> answers, again;
    shell.run([&](App app) -> runtime::awaitable<void> {
        // All the windows are opened before the first question is asked. A shell that kept only
        // the latest configuration would therefore answer wrongly for the earlier labels.
        for (const Case& c : cases) {
            auto opening = open(app, c.command, c.allow);
            labels.push_back(co_await std::move(opening));
        }
        for (const auto& label : labels) {
            auto asking = ask(app, label, "vadurpc:get_startup_config");
            answers.push_back(co_await std::move(asking));
        }
        // An argument that the command does not know must not change the answer. Window "2"
        // belongs to the second case, which is why the result is compared with answers[1] below.
        // Label "99" was never opened and has to give an error.
        auto asking = ask(app, "2", "vadurpc:get_startup_config", json{{"extra", 1}});
        again.push_back(co_await std::move(asking));
        auto missing = ask(app, "99", "vadurpc:get_startup_config");
        again.push_back(co_await std::move(missing));
        app.exit(0);
    });
    // Guards the indexing in the loop, also for the case that the body stopped before it had asked
    // for every window.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(labels[i], std::to_string(i + 1));
        ASSERT_TRUE(answers[i].ok()) << answers[i].error();
        EXPECT_EQ(*answers[i], "{" + cases[i].want + "," + kServer + (cases[i].allow ? "true" : "false") + "}");
    }
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], answers[1]);  // asked again, the same text
    EXPECT_EQ(again[1], Answer(errors::err(std::string("no start-up configuration for window `99`"))));
}

TEST(IpcStartupConfig, WaitsWhileABuildHoldsTheWindowTable) {
    IpcShell shell;
    // Starts as true, and the answer as an error, so that a body which never reaches the checks
    // fails the test.
    bool answered_while_held = true;
    Answer answer = errors::err(std::string("not asked"));
    shell.run([&](App app) -> runtime::awaitable<void> {
        auto& table = app.state<WindowState>();
        auto locking = table.mutex.lock();
        // The guard is kept across the timer below and released by hand; until then a request that
        // needs the window table cannot go on.
        auto guard = co_await std::move(locking);
        // As a build does: the entry goes in under the lock, the page asks before the build ends.
        table.inner.configs["1"] =
            desktop_ipc::WindowConfig{desktop_ipc::WindowMode::Dev{}, "127.0.0.1:4321", kToken, false};
        auto [tx, rx] = runtime::make_oneshot<Answer>();
        // The application and the sender are parameters, not captures. The lambda is a temporary
        // that is gone after this statement, whereas parameters are moved into the coroutine's
        // frame and live as long as the task does.
        desktop_app::spawn_shell_task([](App app, runtime::OneshotSender<Answer> tx) -> runtime::awaitable<void> {
            auto asking = ask(app, "1", "vadurpc:get_startup_config");
            tx.send(co_await std::move(asking));
        }(app, std::move(tx)));
        // Awaiting a timer suspends this coroutine and leaves its thread free, so the spawned task
        // can run up to the lock even if both share one thread. A blocking sleep could hold it
        // back.
        runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor, std::chrono::milliseconds(150));
        co_await timer.async_wait(runtime::asio::use_awaitable);
        // Has to be read before the unlock, because afterwards the answer may arrive at any
        // moment.
        answered_while_held = rx.ready();
        guard.unlock();
        auto receiving = rx.recv();
        // If the sender goes away without sending, there is no value and the answer becomes the
        // error "dropped", which the last comparison rejects.
        answer = (co_await std::move(receiving)).value_or(errors::err(std::string("dropped")));
        app.exit(0);
    });
    EXPECT_FALSE(answered_while_held);
    EXPECT_EQ(answer, Answer("{\"mode\":\"dev\"," + kServer + "false}"));
}

TEST(IpcDffJson, AnswersTheTreeOrTheLoadersText) {
    TempDir dir;
    const auto form = dir.put("form.dff", dff_form());
    const auto text = dir.put("notes.dff", "not a form");
    // At the limit the file is read (and is no form); one byte more is refused unread.
    const auto at_limit = dir.put("limit.dff", std::string(16 << 20, 'x'));
    // 16 << 20 is 16777216, so this file has 16777217 bytes, the number that the expected message
    // quotes.
    const auto over_limit = dir.put("over.dff", std::string((16 << 20) + 1, 'x'));
    std::vector<Answer> answers;
    IpcShell shell;
    shell.run([&](App app) -> runtime::awaitable<void> {
        // The order here is the order of the expected list below; the directory itself stands in
        // as a path that exists but cannot be read as a file.
        for (const auto& file : {form, dir.path / "missing.dff", text, dir.path, at_limit, over_limit}) {
            auto asking = ask(app, "1", "vadurpc:get_dff_json", json{{"file", file.string()}});
            answers.push_back(co_await std::move(asking));
        }
        // The path is valid but comes under the wrong key. The error must name the missing key,
        // and it gives the command without its "vadurpc:" prefix.
        auto asking = ask(app, "1", "vadurpc:get_dff_json", json{{"path", form.string()}});
        answers.push_back(co_await std::move(asking));
        app.exit(0);
    });
    const auto rejected = [](std::string text) { return Answer(errors::err(std::move(text))); };
    EXPECT_EQ(answers, (std::vector<Answer>{
                           kFormJson,
                           rejected("Failed to convert DFF: No such file or directory"),
                           rejected("Failed to convert DFF: Dff parse error"),
                           rejected("Failed to convert DFF: Is a directory"),
                           rejected("Failed to convert DFF: Dff parse error"),
                           rejected("Failed to convert DFF: File is too large: " + over_limit.string() +
                                    " is 16777217 bytes; the limit is 16 MiB"),
                           rejected("invalid args `file` for command `get_dff_json`: missing required key file"),
                       }));
}

namespace {

// The size that the window of a DFF form got when its mode's text came from the tree's JSON
// value: the root's members "ClientWidth" else "Width" by "ClientHeight" else "Height", JSON
// numbers only, the height plus the title bar and the status bar (72), no side beyond 32767.
std::optional<desktop_app::LogicalSize> json_road_size(const json& tree) {
    // A missing key and a value that is not a number are treated alike: both give nothing, and the
    // caller then tries the next key. A string such as "600" is not converted.
    const auto number = [&](const char* key) -> std::optional<double> {
        auto it = tree.find(key);
        if (it == tree.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    auto width = number("ClientWidth");
    if (!width) width = number("Width");
    auto height = number("ClientHeight");
    if (!height) height = number("Height");
    if (!width || !height) return std::nullopt;
    // The 72 is added before the limit is checked. A height of 400 becomes 472, while 32700
    // becomes 32772 and the whole size is dropped.
    const desktop_app::LogicalSize size{*width, *height + 72};
    const auto usable = [](double side) { return std::isfinite(side) && side > 0 && side <= 32767; };
    if (!usable(size.width) || !usable(size.height)) return std::nullopt;
    return size;
}

// Forms whose texts and sizes take every road of the writer and of the size rule.
std::vector<std::pair<std::string, std::string>> window_road_forms() {
    using namespace dff_test;
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const double inf = std::numeric_limits<double>::infinity();
    // An object that strains the text writer: a backslash followed by the letter n, a control
    // character, bytes above 0x7F, wide text, and numbers at the ends of their ranges, including
    // negative zero. Its properties "Name" and "Children" have the same keys that the tree uses
    // for an object's own name and children.
    const Obj values{"TChart",
                     "Chart1",
                     {{"Caption", v_str("Zeile 1\\nZeile 2 \"quoted\" \\\\ back")},
                      {"Lines.Text", v_long_str("\xE4\xF6\xFC tab\there\x01")},
                      {"Hint", v_wide(u"\u00dcber den Bus \u20ac \U0001F600")},
                      {"Picture.Data", v_binary({0x00, 0x1F, 0x22, 0x5C, 0x7F, 0x80, 0xFF})},
                      {"Options", v_set({"coShowGrid", "coLegend"})},
                      {"Points", v_list({v_float(0.1), v_float(1e21), v_float(5e-324), v_float(1.7976931348623157e308),
                                         v_float(123456789012345680000.0), v_float(-0.0), v_float(1.0 / 3), v_int8(-1),
                                         v_int64(INT64_MIN), v_ext(0xC000000000000000u, 0x7FFF)})},
                      {"Enabled", v_bool(false)},
                      {"Tag", v_nil()},
                      {"Name", v_ident("Renamed")},
                      {"Children", v_int8(3)}},
                     {}};
    // The first form gives 640.5 by 472. The second has no ClientWidth, so its Width of 120 is
    // used. The third has its only width as a string and gives no size; neither does the fourth,
    // as 40000 is above 32767. The "e" of the second caption is a separate literal because it
    // would otherwise be read as another digit of the hex escape before it.
    return {
        {"sized.dff", text(file(Obj{"TVADUForm",
                                    "Form1",
                                    {{"ClientWidth", v_float(640.5)}, {"ClientHeight", v_int16(400)}},
                                    {values, Obj{"TLabel", "", {{"Width", v_int8(5)}}, {}}}}))},
        {"fallback.dff", text(file(Obj{"TVADUForm",
                                       "Form2",
                                       {{"Width", v_int8(120)},
                                        {"ClientHeight", v_float(inf)},
                                        {"Height", v_int32(90)},
                                        {"Caption", v_utf8("Gr\xC3\xB6\xC3\x9F"
                                                           "e")}},
                                       {}}))},
        {"unsized.dff", text(file(Obj{"TVADUForm", "Form3", {{"ClientWidth", v_str("600")}}, {values}}))},
        {"too-wide.dff",
         text(file(Obj{"TVADUForm", "Form4", {{"ClientWidth", v_int32(40000)}, {"ClientHeight", v_int16(10)}}, {}}))},
    };
}

}  // namespace

// `vadu-studio dff` and `configurable-dff`: the page gets the text writer's bytes (those that
// get_dff_json answers with, and those that the tree's JSON value gave), and the window the
// size the JSON value gave (the rule, compared on the same files).
TEST(IpcDffWindow, CarriesTheTextWritersBytesAndTheSizeOfTheTreesJson) {
    TempDir dir;
    std::vector<fs::path> files;
    for (const auto& [name, bytes] : window_road_forms()) files.push_back(dir.put(name, bytes));
    const fs::path fixtures = shell_test::test_setting("VADU_DFF_FIXTURES");
    // The directory is listed in no fixed order, so results are matched to files by position in
    // `files`, not by an expected sequence of names.
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        if (entry.path().extension() == ".dff") files.push_back(entry.path());
    }
    ASSERT_GT(files.size(), window_road_forms().size());  // the fixtures are there too

    struct Seen {
        std::string label;
        Answer config, dff_json;
    };
    std::vector<Seen> seen;
    IpcShell shell;
    shell.run([&](App app) -> runtime::awaitable<void> {
        for (const auto& file : files) {
            // Each file is opened twice, first as dff and then as configurable-dff, so two
            // neighbouring entries of `seen` belong to one file. The checking loop relies on this
            // order.
            for (bool configurable : {false, true}) {
                Command command = configurable ? Command{Command::ConfigurableDff{file}}
                                               : Command{Command::Dff{file, desktop_ipc::UnitConnectionProps::Serial{
                                                                                "/dev/ttyUSB0", 19200, {0, 1}}}};
                auto opening = open(app, std::move(command));
                std::string label = co_await std::move(opening);  // not inside the braces: g++ 12
                // The two errors are placeholders until the answers come in; left in place, they
                // would fail the ok() checks below.
                Seen s{std::move(label), errors::err(std::string()), errors::err(std::string())};
                auto asking = ask(app, s.label, "vadurpc:get_startup_config");
                s.config = co_await std::move(asking);
                auto converting = ask(app, s.label, "vadurpc:get_dff_json", json{{"file", file.string()}});
                s.dff_json = co_await std::move(converting);
                seen.push_back(std::move(s));
            }
        }
        app.exit(0);
    });
    ASSERT_EQ(seen.size(), 2 * files.size());
    const std::string serial =
        R"("connection":{"type":"serial","serialPort":"/dev/ttyUSB0","baudrate":19200,"vaduUnit":{"module":{"group":0,"station":1}}})";
    // Undoes the pairing: entry 5, for example, is files[2] opened as configurable-dff.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const fs::path& file = files[i / 2];
        const bool configurable = i % 2 == 1;
        const Seen& s = seen[i];
        SCOPED_TRACE(file.string() + (configurable ? " (configurable-dff)" : " (dff)"));
        const std::string bytes = shell_test::read_file(file);
        // Builds the expected text by the other route, from the tree to a JSON value and then to
        // text, and not from either of the shell's answers. The view points into `bytes`, which
        // therefore has to stay alive during the call.
        auto tree = dff_convert::dff_to_json({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(tree.ok());
        auto value = dff_convert::dff_node_to_json(*tree);
        ASSERT_TRUE(value.ok());
        const std::string text = text::json_text(*value);
        ASSERT_TRUE(s.dff_json.ok()) << s.dff_json.error();
        EXPECT_EQ(*s.dff_json, text);
        ASSERT_TRUE(s.config.ok()) << s.config.error();
        EXPECT_EQ(*s.config, configurable
                                 ? R"({"mode":"configurable-dff","dffJson":)" + text + "," + kServer + "false}"
                                 : R"({"mode":"dff","dffJson":)" + text + "," + serial + "," + kServer + "false}");
        // Both sides are optional, so a form without a usable size must be refused by both rules,
        // not merely differ in its numbers.
        EXPECT_EQ(window_size_from_dff(*tree), json_road_size(*value));
    }
}

TEST(IpcOpenLogDir, OpensTheLogFolderOrAnswersFalseWithAnErrorRecord) {
    TempDir data;
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied before setenv, which may invalidate the pointer from getenv. After that,
    // `saved` serves only to tell whether the variable was set at all.
    const std::string saved_text = saved ? saved : "";
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    // Built from the data folder, the identifier that IpcShell::run passes to the builder, and
    // "logs". It is not created yet, so that the first call finds nothing.
    const fs::path logs = data.path / "com.example.ShellTest" / "logs";
    logging::LogCapture records;
    std::vector<Answer> answers;
    std::string opened;
    IpcShell shell;
    shell.run([&](App app) -> runtime::awaitable<void> {
        auto first = ask(app, "1", "vadurpc:open_log_dir");
        answers.push_back(co_await std::move(first));  // no folder yet
        fs::create_directories(logs);
        auto second = ask(app, "1", "vadurpc:open_log_dir");
        answers.push_back(co_await std::move(second));
        opened = control_output(shell.control);  // written before the call was answered
        app.exit(0);
    });
    // A variable that was unset is removed again instead of being set to an empty string. This
    // comes before the expectations, so the environment is restored whatever they find.
    if (saved) setenv("XDG_DATA_HOME", saved_text.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // Both are successful answers holding JSON text: a folder that cannot be opened is reported as
    // false, not as an error of the call.
    EXPECT_EQ(answers, (std::vector<Answer>{std::string("false"), std::string("true")}));
    // Exactly one line is expected although there were two calls, so the failed one must have
    // written nothing to the channel. The record check below is the counterpart: one error, from
    // the first call only.
    EXPECT_EQ(opened, R"({"event":"opened","path":")" + logs.string() + "\"}\n");
    EXPECT_EQ(records.entries("vadu_studio_lib::ipc"),
              (std::vector<logging::LogCapture::Entry>{{logging::Level::Error, "vadu_studio_lib::ipc",
                                                        "Failed to open log dir. Error: No such file or directory"}}));
}

TEST(IpcProgram, APageOfTheRunningProgramReachesTheThreeProcedures) {
    TempDir dir;
    dir.put("form.dff", dff_form());
    // The program starts in the folder that holds form.dff, which lets a later call name the file
    // without a directory.
    shell_test::Program p({"dev"}, {.cwd = dir.path});
    // The requests below speak for window "1", so that window has to be up before the first is
    // sent.
    ASSERT_FALSE(p.event("window-shown").is_null());
    // Only writes the request, while `call` also takes the next answer line. They are separate
    // because opening the log folder produces another event that has to be checked before the
    // answer is read.
    const auto send = [&](int id, std::string command, json args = json::object()) {
        p.send(json{{"op", "invoke"}, {"id", id}, {"label", "1"}, {"command", command}, {"args", args}}.dump());
    };
    const auto call = [&](int id, std::string command, json args = json::object()) {
        send(id, std::move(command), std::move(args));
        return p.event_line("invoke-answer");
    };
    // The port and the token differ from run to run, so they are matched by pattern, the port
    // without a leading zero; everything else is fixed text.
    EXPECT_TRUE(
        std::regex_match(call(1, "vadurpc:get_startup_config"),
                         std::regex(R"(\{"event":"invoke-answer","id":1,"ok":\{"mode":"dev",)"
                                    R"("serverAddress":"127\.0\.0\.1:[1-9]\d*","authToken":"[A-Za-z0-9+/]{43}=",)"
                                    R"("allowUnreleased":false\}\})")));
    // A relative path is the program's working directory's.
    EXPECT_EQ(call(2, "vadurpc:get_dff_json", {{"file", "form.dff"}}),
              R"({"event":"invoke-answer","id":2,"ok":)" + kFormJson + "}");
    // The folder is opened (the headless backend reports it), then the call answered.
    send(3, "vadurpc:open_log_dir");
    EXPECT_EQ(p.event("opened"),
              json({{"event", "opened"}, {"path", (p.data_home() / "com.example.VaduStudio" / "logs").string()}}));
    EXPECT_EQ(p.event_line("invoke-answer"), R"({"event":"invoke-answer","id":3,"ok":true})");
    // Asked again, the same text.
    const auto answer_text = [](const std::string& line) { return line.substr(line.find(R"(,"ok":)")); };
    // The two lines carry different ids, so only the part from the "ok" member onwards is
    // compared.
    const std::string first = call(4, "vadurpc:get_startup_config");
    EXPECT_EQ(answer_text(call(5, "vadurpc:get_startup_config", {{"ignored", true}})), answer_text(first));
    // Command names are case-sensitive. The two refusals also differ: a name with the prefix is
    // reported as an unknown message, one without it as an unknown command.
    EXPECT_EQ(call(6, "vadurpc:Open_log_dir"),
              R"({"event":"invoke-answer","id":6,"error":"message `vadurpc:Open_log_dir` not found"})");
    EXPECT_EQ(call(7, "open_log_dir"), R"({"event":"invoke-answer","id":7,"error":"Command open_log_dir not found"})");
    // Closing the only window must end the program with status 0; if it does not, its error output
    // is printed with the failure.
    p.send(R"({"op":"close","label":"1"})");
    const auto end = p.wait();
    EXPECT_EQ(end.status, 0) << end.err;
}
