// The router, the dispatcher and the procedures against a fake shell, on one io_context.
#include "desktop_ipc/router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "logging/log.hpp"

namespace errors {
// Readable failure output for answers.
void PrintTo(const Result<std::string, std::string>& answer, std::ostream* os) {
    *os << (answer ? "resolve " + answer.value() : "reject " + answer.error());
}
}  // namespace errors

namespace desktop_ipc {
namespace {

using namespace std::chrono_literals;
using errors::err;
using runtime::awaitable;
namespace asio = runtime::asio;

// The loader hands out this text and the tests expect it back character for character, both as a
// whole answer and inside the start-up configuration.
const std::string kForm = R"({"Children":[],"Type":"TVADUForm"})";

// Stands in for the application behind the procedures. The tests steer it through configs and the
// two error texts, where an empty text means success, and read loads and opened to see which calls
// reached it.
struct FakeShell final : ApiShell {
    explicit FakeShell(asio::io_context& ctx) : ctx(ctx) {}

    asio::any_io_executor executor() override { return ctx.get_executor(); }

    // The label is taken by value, so the coroutine owns it for as long as it runs. An unknown
    // label gives no configuration, which the caller sees as a rejection naming the window.
    awaitable<std::optional<WindowConfig>> window_config(std::string label) override {
        auto it = configs.find(label);
        if (it == configs.end()) co_return std::nullopt;
        co_return it->second;
    }

    // The path picks the outcome: an exception, a form, or a parse error for anything else. It is
    // recorded first, so loads that fail are listed too. The exception's text is expected in the
    // answer as it is, whereas the returned error gets the lead "Failed to convert DFF: ".
    awaitable<errors::Result<JsonText, std::string>> load_dff_json(std::string path) override {
        loads.push_back(path);
        if (path == "throws.dff") throw std::runtime_error("the loader threw");
        if (path == "form.dff") co_return JsonText{kForm};
        co_return err(std::string("Dff parse error"));
    }

    errors::Result<std::filesystem::path, std::string> log_dir() override {
        if (!log_dir_error.empty()) return err(log_dir_error);
        return std::filesystem::path("/data/logs");
    }

    // The path is recorded before the error is looked at, so a failed attempt counts as opened
    // too.
    errors::Result<void, std::string> open_path(const std::filesystem::path& path) override {
        opened.push_back(path);
        if (!open_error.empty()) return err(open_error);
        return {};
    }

    // Held by reference: the context has to outlive the shell.
    asio::io_context& ctx;
    // Only window "1" has a configuration; the table asks for "7" to get the refusal.
    std::map<std::string, WindowConfig> configs{
        {"1", WindowConfig{WindowMode::ConfigurableDff{JsonText{kForm}}, "127.0.0.1:4000", "token", true}}};
    std::vector<std::string> loads;
    std::string log_dir_error, open_error;
    std::vector<std::filesystem::path> opened;
};

// One call's answer, once given.
struct Answer {
    bool given = false;
    // Counted apart from given, so that a second answer to the same call shows up.
    int times = 0;
    // Starts as an error text that no test expects, so a call left without an answer cannot pass a
    // comparison.
    ApiAnswer value = err(std::string("no answer"));
};

// Hands calls to a router over the fake shell on a context that runs only while a test drives it.
// call() merely submits, settle() runs handlers until the answer is there, and answer_of() does
// both and checks that there was exactly one answer.
class RouterTest : public ::testing::Test {
protected:
    // Hands a call to the router; the answer lands in the returned slot.
    std::shared_ptr<Answer> call(std::string command, nlohmann::json args = nlohmann::json::object(),
                                 std::string label = "1", bool* handled = nullptr) {
        // Shared by the callback and the test, so an answer that comes after settle() has given up
        // still lands in a live object.
        auto answer = std::make_shared<Answer>();
        ApiCall c{std::move(command), std::move(args), std::move(label), shell, [answer](ApiAnswer a) {
                      answer->given = true;
                      ++answer->times;
                      answer->value = std::move(a);
                  }};
        // The result tells whether the router took the id at all. The callback may already have
        // run by the time handle() returns, as it does when the queue is full.
        const bool taken = router.handle(c);
        if (handled) *handled = taken;
        return answer;
    }

    // Runs the io_context until `answer` is given (or a generous deadline passes).
    void settle(const std::shared_ptr<Answer>& answer) {
        // Runs at most one handler per round and waits no longer than 10 ms for it, so the flag
        // and the deadline are looked at between handlers. Running out of time is not reported
        // here; answer_of() checks for that.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!answer->given && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(10ms);
    }

    ApiAnswer answer_of(std::string command, nlohmann::json args = nlohmann::json::object(), std::string label = "1") {
        auto answer = call(std::move(command), std::move(args), std::move(label));
        settle(answer);
        EXPECT_TRUE(answer->given);
        EXPECT_EQ(answer->times, 1);
        return answer->value;
    }

    // The order matters: the shell and the router are built from ctx, and members are destroyed in
    // reverse, so ctx goes last.
    asio::io_context ctx;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>(ctx);
    IpcRouter router = build_ipc_router(ctx.get_executor());
};

TEST_F(RouterTest, IdsWithoutThePrefixAreDeclined) {
    // The prefix is "vadurpc:" with its colon and in lower case. The ids here lack the colon,
    // differ in case or are empty.
    for (const char* id : {"get_startup_config", "vadurpc", "vadurpcget_dff_json", "VADURPC:get_dff_json", ""}) {
        // Starts as true, so the check below holds only if the router's refusal was really passed
        // on.
        bool handled = true;
        auto answer = call(id, {}, "1", &handled);
        EXPECT_FALSE(handled) << id;
        EXPECT_FALSE(answer->given) << id;
    }
}

TEST_F(RouterTest, RejectionTextsAndAnswers) {
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string label;
        ApiAnswer want;
    };
    const std::string lead = "invalid args `file` for command `get_dff_json`: ";
    // The mode's own members stand beside the other keys of the configuration rather than in an
    // object of their own.
    const std::string config_json = R"({"mode":"configurable-dff","dffJson":{"Children":[],"Type":"TVADUForm"},)"
                                    R"("serverAddress":"127.0.0.1:4000","authToken":"token","allowUnreleased":true})";
    // One router and one shell serve the rows in order, which fixes the order of loads below.
    // Arguments written as {} are a JSON null, not an empty object, and the procedures without
    // arguments accept that.
    const Case cases[] = {
        // Unregistered interface paths: the whole id in backquotes; nothing runs.
        {"vadurpc:other.get_dff_json", {{"file", "form.dff"}}, "1", err("`vadurpc:other.get_dff_json` not found")},
        // Unknown procedure names at the root, exact compare.
        {"vadurpc:Get_startup_config", {}, "1", err("message `vadurpc:Get_startup_config` not found")},
        {"vadurpc:get_startup_config ", {}, "1", err("message `vadurpc:get_startup_config ` not found")},
        {"vadurpc:", {}, "1", err("message `vadurpc:` not found")},
        // Argument errors name the argument and the command.
        {"vadurpc:get_dff_json", nlohmann::json::object(), "1", err(lead + "missing required key file")},
        {"vadurpc:get_dff_json", nullptr, "1", err(lead + "missing required key file")},
        {"vadurpc:get_dff_json", {{"File", "form.dff"}}, "1", err(lead + "missing required key file")},
        {"vadurpc:get_dff_json", {{"file", 5}}, "1", err(lead + "invalid type: number `5`, expected a string")},
        {"vadurpc:get_dff_json", {{"file", 1.5}}, "1", err(lead + "invalid type: number `1.5`, expected a string")},
        {"vadurpc:get_dff_json", {{"file", nullptr}}, "1", err(lead + "invalid type: null, expected a string")},
        {"vadurpc:get_dff_json", {{"file", true}}, "1", err(lead + "invalid type: boolean `true`, expected a string")},
        {"vadurpc:get_dff_json",
         {{"file", nlohmann::json::array({"a"})}},
         "1",
         err(lead + "invalid type: array, expected a string")},
        {"vadurpc:get_dff_json",
         {{"file", nlohmann::json::object({{"a", 1}})}},
         "1",
         err(lead + "invalid type: object, expected a string")},
        // The procedures.
        {"vadurpc:get_dff_json", {{"file", "form.dff"}, {"extra", 1}}, "1", kForm},
        {"vadurpc:get_dff_json", {{"file", "empty.dff"}}, "1", err("Failed to convert DFF: Dff parse error")},
        {"vadurpc:get_dff_json", {{"file", "throws.dff"}}, "1", err("the loader threw")},
        {"vadurpc:get_startup_config", {{"ignored", true}}, "1", config_json},
        // An empty path before the "." is the root path itself.
        {"vadurpc:.get_startup_config", {}, "1", config_json},
        {"vadurpc:get_startup_config", {}, "7", err("no start-up configuration for window `7`")},
        {"vadurpc:open_log_dir", {}, "1", std::string("true")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer_of(c.command, c.args, c.label), c.want) << c.command << " " << c.args.dump();
    }
    // Only the three rows with a usable argument got as far as the loader. The row for the unknown
    // path also names "form.dff", yet that file is listed once, so the call was turned away before
    // any load.
    EXPECT_EQ(shell->loads, (std::vector<std::string>{"form.dff", "empty.dff", "throws.dff"}));
    EXPECT_EQ(shell->opened, (std::vector<std::filesystem::path>{"/data/logs"}));
    // A second call from the same window gets the same text.
    EXPECT_EQ(answer_of("vadurpc:get_startup_config"), config_json);
}

TEST_F(RouterTest, OpenLogDirFailuresAnswerFalseWithOneErrorRecord) {
    // Set up before the calls whose records it has to catch.
    logging::LogCapture logs;
    shell->open_error = "No such file or directory";
    // Both failures resolve with the text "false"; neither is a rejection.
    EXPECT_EQ(answer_of("vadurpc:open_log_dir"), std::string("false"));
    // open_error is still set, but the folder is asked for first, so this call ends before
    // anything is opened and logs the folder's error alone.
    shell->log_dir_error = "the home folder cannot be determined";
    EXPECT_EQ(answer_of("vadurpc:open_log_dir"), std::string("false"));
    EXPECT_EQ(
        logs.entries("vadu_studio_lib::ipc"),
        (std::vector<logging::LogCapture::Entry>{
            {logging::Level::Error, "vadu_studio_lib::ipc", "Failed to open log dir. Error: No such file or directory"},
            {logging::Level::Error, "vadu_studio_lib::ipc",
             "Faild to get log dir. Error: the home folder cannot be determined"}}));
    EXPECT_EQ(shell->opened.size(), 1u);  // no folder, nothing opened
}

TEST_F(RouterTest, AFullQueueRejectsAtOnceAndTheNextCallIsServed) {
    // Nothing runs the dispatcher yet: 32 calls wait in the queue, the 33rd finds it full.
    std::vector<std::shared_ptr<Answer>> waiting;
    // call() does not run ctx, so nothing takes calls out of the queue while it fills.
    for (std::size_t i = 0; i < kApiQueueCapacity; ++i) waiting.push_back(call("vadurpc:open_log_dir"));
    auto overflow = call("vadurpc:get_startup_config");
    // The refusal comes from within handle() itself: the answer is there although ctx has not run.
    ASSERT_TRUE(overflow->given);
    EXPECT_EQ(overflow->value,
              ApiAnswer(err(std::string("`vadurpc:get_startup_config` was not queued: 32 calls are already waiting"))));
    // Running the context serves the waiting calls, and the emptied queue then takes a new one.
    for (auto& a : waiting) settle(a);
    for (auto& a : waiting) EXPECT_EQ(a->value, ApiAnswer(std::string("true")));
    EXPECT_EQ(answer_of("vadurpc:get_startup_config").ok(), true);
}

// Works without the fixture because the router has to be destroyed before the context first runs.
TEST(RouterLifetime, TheDispatcherEndsWithTheRouter) {
    asio::io_context ctx;
    auto shell = std::make_shared<FakeShell>(ctx);
    auto answer = std::make_shared<Answer>();
    {
        IpcRouter router = build_ipc_router(ctx.get_executor());
        ApiCall c{"vadurpc:open_log_dir", nlohmann::json::object(), "1", shell, [answer](ApiAnswer a) {
                      answer->given = true;
                      answer->value = std::move(a);
                  }};
        ASSERT_TRUE(router.handle(c));
    }
    // The queued call is still served; then the loop ends and run() returns.
    ctx.run();
    EXPECT_TRUE(answer->given);
    EXPECT_EQ(answer->value, ApiAnswer(std::string("true")));
}

}  // namespace
}  // namespace desktop_ipc
