// Fatal reports, the hook chain and the thread that waits for its body.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "errors/fatal.hpp"
#include "runtime/thread.hpp"

using namespace errors;

namespace {

// Puts a recording hook in front of the installed one for the test's duration.
struct RecordingHook {
    // Reports can arrive from the thread under test, so the hook locks before it appends.
    std::mutex mutex;
    std::vector<std::string> reports;
    RecordingHook() {
        set_fatal_hook([this](const FatalReport& r) {
            std::lock_guard lock(mutex);
            reports.push_back(r.text());
        });
    }
    // The installed hook holds this object's address, so it has to be replaced before the members
    // are destroyed.
    ~RecordingHook() { set_fatal_hook(default_fatal_hook()); }
};

}  // namespace

TEST(FatalReport, TextHasTheLocationAndTheMessageOnItsOwnLine) {
    // Taken once and reused, so the report and the expected text share the same line and column.
    const auto here = SourceLocation::current();
    const std::string lead = "panicked at " + std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" +
                             std::to_string(here.column());
    EXPECT_EQ((FatalReport{"Poison not handled", here}.text()), lead + ":\nPoison not handled");
    EXPECT_EQ((FatalReport{"", here}.text()), lead);
}

TEST(FatalHook, TakeHandsOutTheInstalledHookAndChainsStayInOrder) {
    std::vector<std::string> seen;
    set_fatal_hook([&](const FatalReport& r) { seen.push_back("first:" + std::string(r.message)); });
    FatalHook previous = take_fatal_hook();
    // The earlier hook is captured by value and called last, which puts "second" before "first" in
    // the list.
    set_fatal_hook([&, previous](const FatalReport& r) {
        seen.push_back("second:" + std::string(r.message));
        previous(r);
    });
    report_fatal(FatalReport{"boom", SourceLocation::current()});
    EXPECT_EQ(seen, (std::vector<std::string>{"second:boom", "first:boom"}));
    // Both hooks refer to the local vector, so they must not stay installed after this test
    // returns.
    set_fatal_hook(default_fatal_hook());
}

TEST(FatalDeath, FatalRunsTheHookAndEndsWithStatus101) {
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // threads already running here do not matter. Hooks installed in the child leave this process
    // untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_fatal_hook([](const FatalReport& r) { std::fprintf(stderr, "hooked: %s\n", r.text().c_str()); });
            fatal("Poison not handled");
        },
        testing::ExitedWithCode(kFatalExitCode),
        "hooked: panicked at .*fatal_test.cpp:[0-9]+:[0-9]+:\nPoison not handled");
}

// An exception that leaves a thread's function calls std::terminate on that thread, so the process
// ends there and join() does not return.
TEST(FatalDeath, AnUncaughtExceptionOnAnotherThreadIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_terminate_handler();
            std::thread([] { throw std::runtime_error("worker gave up"); }).join();
        },
        testing::ExitedWithCode(kFatalExitCode), "panicked at .*:\nworker gave up");
}

TEST(RunOnThread, GivesTheResultFromANamedThreadWithTheStackAsked) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    auto result = runtime::run_on_thread("gen-app-context-and-more", kStack, [] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        pthread_attr_t attr;
        // Reads the attributes of the running thread, so the size checked is the one it really
        // has, not the one requested.
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        return std::pair<std::string, std::size_t>(name, size);
    });
    // Stops the test here on failure, as the lines below read the value, which a failed result
    // does not hold.
    ASSERT_TRUE(result.ok());
    // Linux keeps 16 bytes for a thread name with its NUL, so the 24-character name asked for is
    // cut to 15.
    EXPECT_EQ(result->first, "gen-app-context");  // the first 15 bytes
    // At least, not exactly: the system may give more stack than was asked for.
    EXPECT_GE(result->second, kStack);
}

TEST(RunOnThread, AFailingBodyIsReportedThroughTheHookAndAnswersPanicked) {
    RecordingHook hook;
    auto result =
        runtime::run_on_thread("failing", 1 << 20, []() -> int { throw std::logic_error("context constant broken"); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, runtime::ThreadFailure::Kind::Panicked);
    EXPECT_EQ(result.error().message, "context constant broken");
    // Exactly one report, and the check also guards the indexing below.
    ASSERT_EQ(hook.reports.size(), 1u);
    // The location has to name this test file, where the thread was requested, not the runtime
    // code that caught the exception.
    EXPECT_NE(hook.reports[0].find("fatal_test.cpp"), std::string::npos) << hook.reports[0];
    EXPECT_TRUE(hook.reports[0].ends_with(":\ncontext constant broken")) << hook.reports[0];
}

TEST(RunOnThread, AThreadThatCannotBeMadeAnswersSpawnFailed) {
    RecordingHook hook;
    // Half of the size_t range is more address space than a process can map, so creating the
    // thread fails without using up real memory.
    auto result = runtime::run_on_thread("huge", std::numeric_limits<std::size_t>::max() / 2, [] {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, runtime::ThreadFailure::Kind::SpawnFailed);
    EXPECT_FALSE(result.error().message.empty());
    // A thread that cannot be made is an ordinary error value, so nothing goes through the fatal
    // hook.
    EXPECT_TRUE(hook.reports.empty());
}

TEST(StartThread, TheBodyRunsWhileTheCallerGoesOnAndWaitTellsItsEnd) {
    // The body waits for what the caller does after the start: a start that waited would hang.
    std::promise<void> caller_went_on;
    // The future is taken before the start, because the body uses it as soon as it runs.
    auto went_on = caller_went_on.get_future();
    std::string seen;
    auto started = runtime::start_thread("gen-app-context", 1 << 20, [&] {
        went_on.wait();
        seen = "built";
    });
    caller_went_on.set_value();
    // wait() comes before the read of the string the body writes; without it the two threads would
    // race.
    EXPECT_TRUE(started.wait().ok());
    EXPECT_EQ(seen, "built");

    // Takes the report that the failing body causes, in place of the default hook's output on
    // stderr.
    RecordingHook hook;
    auto failing = runtime::start_thread("failing", 1 << 20, [] { throw std::logic_error("context constant broken"); });
    auto failed = failing.wait();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, runtime::ThreadFailure::Kind::Panicked);
    // Even when no thread can be made, start_thread returns an object, and the failure shows only
    // in wait().
    auto huge = runtime::start_thread("huge", std::numeric_limits<std::size_t>::max() / 2, [] {});
    auto refused = huge.wait();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, runtime::ThreadFailure::Kind::SpawnFailed);
}
