// The application layer on its headless backend: the loop runs on the test's thread, the
// test's body on the shell runtime, as the shell's own tasks do.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_app/app.hpp"
#include "default_handler.hpp"
#include "runtime/oneshot.hpp"

using namespace desktop_app;
using nlohmann::json;

namespace {

// A log shared by the main thread, where the app's callbacks add to it, and the shell runtime,
// where test bodies poll it. Each access takes the mutex, and get returns a copy so that callers
// can compare without holding it.
struct Events {
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(e));
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return seen;
    }
    bool has(const std::string& e) {
        std::lock_guard lock(mutex);
        return std::find(seen.begin(), seen.end(), e) != seen.end();
    }
};

Context test_context() { return Context{"com.example.AppTest", "App Test", "1.0.0", {}}; }

// Builds `builder` headless and runs its loop here; `body` starts on the shell runtime from the
// setup hook. Returns the loop's exit code once the body has ended too.
int run(Builder& builder, std::function<runtime::awaitable<void>(App)> body, RunHandler handler = {},
        int control_fd = -1) {
    // Held through a shared_ptr so that the hook stays copyable, and so that the completion
    // handler can keep the promise alive after the hook has returned.
    auto body_done = std::make_shared<std::promise<void>>();
    auto ended = body_done->get_future();
    builder.setup([body = std::move(body), body_done](App& app) -> SetupResult {
        runtime::asio::co_spawn(shell_runtime(), body(app), [body_done](std::exception_ptr e) {
            // An exception_ptr can only be read by rethrowing it; this turns what the body threw
            // into a recorded test failure.
            if (e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    ADD_FAILURE() << "body failed: " << x.what();
                }
            }
            // Reached with and without an exception, so the wait at the end of run also finishes
            // for a body that threw.
            body_done->set_value();
        });
        return {};
    });
    auto built = builder.build(test_context(), BackendOptions{.force_headless = true, .control_fd = control_fd});
    EXPECT_TRUE(built.ok());
    // EXPECT_TRUE does not stop on failure, so this return keeps the code below from using a
    // result that holds no app.
    if (!built) return -1;
    const int code = built->run_until_exit(std::move(handler));
    // The loop can end while the body is still in its last statements. The body refers to locals
    // of the test, so run gives it up to ten seconds to finish before those go away.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return code;
}

// Calls are made before their co_await throughout: g++ 12 destroys argument temporaries that
// live across a suspension twice.

// Resumes once every job queued on the main thread before it has run.
runtime::awaitable<void> main_round_trip(App app) {
    auto [tx, rx] = runtime::make_oneshot<bool>();
    // The shared_ptr keeps the lambda below copyable although the sender itself is moved in.
    auto sender = std::make_shared<runtime::OneshotSender<bool>>(std::move(tx));
    app.run_on_main_thread([sender] { sender->send(true); });
    co_await rx.recv();
}

// Checks the condition every 10 ms, at most 500 times, so for about five seconds. A condition that
// never holds is recorded as a failure and does not throw, so the caller goes on either way. It is
// evaluated on the awaiting coroutine's executor, not on the main thread, which is why callers
// pass reads of Events or of an atomic.
runtime::awaitable<void> until(std::function<bool()> condition) {
    runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor);
    for (int i = 0; i < 500 && !condition(); ++i) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(runtime::asio::use_awaitable);
    }
    EXPECT_TRUE(condition());
}

WindowOptions options(std::string label) {
    WindowOptions o;
    o.label = std::move(label);
    return o;
}

}  // namespace

// The setup hooks log the managed int, so the expected list shows both that they ran in
// registration order and that the state was already there. The body starts from the setup hook and
// may run before the loop is ready; waiting for "ready" fixes that entry's place before "exit 5".
TEST(App, PluginsSetUpInOrderWithTheStateInPlaceAndTheLoopComesAfter) {
    Events events;
    Builder builder;
    builder.manage(std::make_shared<int>(42));
    for (std::string name : {"fs", "log", "single-instance"}) {
        // The name is captured by value because the loop variable is gone when the hook runs
        // during build; events is declared before the builder and outlives it.
        builder.plugin({name,
                        [&events, name](App& app) -> SetupResult {
                            events.add("setup " + name + " state " + std::to_string(app.state<int>()));
                            return {};
                        },
                        {}});
    }
    const int code = run(
        builder,
        [&](App app) -> runtime::awaitable<void> {
            auto ready = until([&] { return events.has("ready"); });
            co_await std::move(ready);
            app.exit(5);
        },
        [&](App&, RunEvent& event) {
            // Every kind other than Ready lands in the else branch, so an unexpected event would
            // add an entry and fail the comparison. A request without a code would show as -1.
            if (event.kind() == RunEvent::Kind::Ready) events.add("ready");
            else events.add("exit " + std::to_string(event.code().value_or(-1)));
        });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(events.get(), (std::vector<std::string>{"setup fs state 42", "setup log state 42",
                                                      "setup single-instance state 42", "ready", "exit 5"}));
}

// The second plugin's error comes back from build with the plugin's name put in front, and the
// flag set by the third shows that the sequence stopped there. The first has no setup function at
// all, which must not count as a failure.
TEST(App, AFailingPluginFailsTheBuildAndTheLaterOnesNeverRun) {
    bool later_ran = false;
    Builder builder;
    builder.plugin({"fs", {}, {}});
    builder.plugin({"log", [](App&) -> SetupResult { return errors::err(std::string("no room for logs")); }, {}});
    builder.plugin({"os",
                    [&](App&) -> SetupResult {
                        later_ran = true;
                        return {};
                    },
                    {}});
    auto built = builder.build(test_context(), BackendOptions{.force_headless = true});
    // Has to stop the test, since error() is read next and is there only for a failed result.
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "plugin `log` failed to set up: no room for logs");
    EXPECT_FALSE(later_ran);
}

// The handler prevents the first request and lets the second through, so the loop returns 2, not
// 1. The second request comes from a plain std::thread, which is neither the main thread nor one
// of the shell runtime's.
TEST(App, ExitRequestsFromAnyThreadCanBePreventedAndCarryTheirCode) {
    Events events;
    // Atomic because the handler counts on the main thread while the body polls from the shell
    // runtime.
    std::atomic<int> requests{0};
    Builder builder;
    const int code = run(
        builder,
        [&](App app) -> runtime::awaitable<void> {
            app.exit(1);
            // The second request is sent only after the handler has counted the first, so it is
            // certain which of the two is prevented.
            auto seen = until([&] { return requests == 1; });
            co_await std::move(seen);
            std::thread([app] { app.exit(2); }).join();
            co_return;
        },
        [&](App&, RunEvent& event) {
            if (event.kind() != RunEvent::Kind::ExitRequested) return;
            events.add("exit " + std::to_string(event.code().value_or(-1)));
            if (++requests == 1) event.prevent_exit();
        });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(events.get(), (std::vector<std::string>{"exit 1", "exit 2"}));
}

// Takes two windows through loading, lookup and closing. Window 1 survives close() because its
// listener prevents it, while window 2 has no listener and goes. Destroying window 1 then leaves
// none, which raises an exit request without a code, and the loop ends with 0.
TEST(App, WindowsLoadAtOnceAndGoOnCloseUnlessAListenerPrevents) {
    Events events;
    // Starts true and is only ever cleared, so a single load callback on another thread is enough
    // to fail the test.
    std::atomic<bool> loads_on_main{true};
    const auto main_thread = std::this_thread::get_id();
    Builder builder;
    const int code = run(
        builder,
        [&](App app) -> runtime::awaitable<void> {
            auto with_load = [&](std::string label) {
                WindowOptions o = options(label);
                o.on_page_load = [&](Window& w, PageLoadEvent e) {
                    if (std::this_thread::get_id() != main_thread) loads_on_main = false;
                    events.add(w.label() + (e == PageLoadEvent::Started ? " started" : " finished"));
                };
                return o;
            };
            auto building_one = app.build_window(with_load("1"));
            auto one = co_await std::move(building_one);
            // The label is still taken by the first window, so this build must end in an error and
            // leave that window in place.
            auto building_again = app.build_window(options("1"));
            auto again = co_await std::move(building_again);
            auto building_two = app.build_window(with_load("2"));
            auto two = co_await std::move(building_two);
            // EXPECT is used inside coroutine bodies because the ASSERT macros contain a plain
            // return, which a coroutine may not have.
            EXPECT_TRUE(one.ok() && two.ok());
            EXPECT_FALSE(again.ok());
            // error() is read only when the build failed; a build that went through would compare
            // as an empty string and fail here.
            EXPECT_EQ(again.ok() ? std::string() : again.error(), "a window with the label `1` already exists");
            auto loaded = until([&] { return events.has("2 finished"); });
            co_await std::move(loaded);

            std::vector<std::string> labels;
            for (auto& w : app.windows()) labels.push_back(w.label());
            EXPECT_EQ(labels, (std::vector<std::string>{"1", "2"}));
            EXPECT_TRUE(app.get_window("2").has_value());
            EXPECT_FALSE(app.get_window("3").has_value());

            one->on_close_requested([&](CloseRequest& r) {
                events.add("1 close requested");
                r.prevent();
            });
            one->close();
            two->close();
            // The round trip queues behind the two closes, so their outcome is settled when the
            // checks below look at the windows.
            auto trip = main_round_trip(app);
            co_await std::move(trip);
            EXPECT_TRUE(one->is_open());
            EXPECT_FALSE(two->is_open());
            EXPECT_EQ(app.windows().size(), 1u);
            one->destroy();  // the last window: a request without a code follows
        },
        [&](App&, RunEvent& event) {
            if (event.kind() == RunEvent::Kind::ExitRequested) {
                events.add(event.code() ? "exit with a code" : "exit without a code");
            }
        });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(loads_on_main);
    const auto seen = events.get();
    // An event that is not in the log gets the position seen.size(), which is why "1 close
    // requested" is compared with that size to show that it came.
    const auto pos = [&](const std::string& e) { return std::find(seen.begin(), seen.end(), e) - seen.begin(); };
    EXPECT_LT(pos("1 started"), pos("1 finished"));
    EXPECT_LT(pos("2 started"), pos("2 finished"));
    EXPECT_LT(pos("1 close requested"), static_cast<long>(seen.size()));
    EXPECT_EQ(seen.back(), "exit without a code");
}

TEST(App, StateIsOnePerTypeAndCanBeAwaited) {
    Builder builder;
    builder.manage(std::make_shared<int>(1));
    const int code = run(builder, [](App app) -> runtime::awaitable<void> {
        auto waiter =
            runtime::asio::co_spawn(shell_runtime(), app.wait_state<std::string>(), runtime::asio::use_awaitable);
        runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await timer.async_wait(runtime::asio::use_awaitable);
        // try_state answers at once with null for a type that has not been registered, whereas
        // wait_state completes with a pointer once the value is there.
        EXPECT_EQ(app.try_state<std::string>(), nullptr);
        app.manage(std::make_shared<std::string>("late"));
        std::string* value = co_await std::move(waiter);
        EXPECT_EQ(*value, "late");
        EXPECT_EQ(app.state<int>(), 1);
        app.exit(0);
    });
    EXPECT_EQ(code, 0);
}

// The block runs in a child process, since the second registration is meant to end it. The
// "threadsafe" style starts the test binary afresh for that child instead of going on from a bare
// fork, which matters in a program that has other threads.
TEST(AppDeath, ASecondRegistrationOfATypeIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both the exit code and the text on standard error must match. The first int is registered
    // through the builder and the second through the built app's handle, so the two ways in share
    // one rule.
    EXPECT_EXIT(
        {
            Builder builder;
            builder.manage(std::make_shared<int>(1));
            auto built = builder.build(test_context(), BackendOptions{.force_headless = true});
            built->handle().manage(std::make_shared<int>(2));
        },
        testing::ExitedWithCode(errors::kFatalExitCode), "state registered twice");
}

// The four calls cover the four outcomes: the plugin takes "plugin:p|read" by its prefix, the
// handler takes "api" and echoes it, neither takes "plugin:q|read", and "drop" is claimed but left
// unanswered. The returned bool only says whether a call was taken; the answer travels separately
// through call.resolver.
TEST(App, CallsGoToPluginsFirstThenTheHandlerAndOtherwiseAreRejected) {
    Builder builder;
    builder.plugin({"p", {}, [](Invoke& call) {
                        if (!call.command.starts_with("plugin:p|")) return false;
                        call.resolver.resolve(json{{"by", "plugin"}});
                        return true;
                    }});
    builder.invoke_handler([](Invoke& call) {
        if (call.command == "api") {
            call.resolver.resolve(json{{"label", call.window_label}, {"args", call.args}});
            return true;
        }
        return call.command == "drop";  // taken, and never answered
    });
    // Braced JSON inside a coroutine trips g++ 12; the values are made out here.
    const json file_args = json::parse(R"({"file":"x"})");
    std::vector<errors::Result<std::string, std::string>> answers;
    const int code = run(builder, [&](App app) -> runtime::awaitable<void> {
        for (auto [command, args] : {std::pair{"plugin:p|read", json::object()}, std::pair{"api", file_args},
                                     std::pair{"plugin:q|read", json::object()}, std::pair{"drop", json::object()}}) {
            // Each call is awaited before the next is made, so the answers keep the order of the
            // list above.
            auto calling = app.invoke_as("7", command, args);
            auto answer = co_await std::move(calling);
            answers.push_back(std::move(answer));
        }
        app.exit(0);
    });
    EXPECT_EQ(code, 0);
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(answers.size(), 4u);
    // Answers come back as the page gets them: compact JSON text.
    EXPECT_EQ(answers[0].ok() ? *answers[0] : std::string(), R"({"by":"plugin"})");
    // nlohmann::json keeps object keys sorted, so "args" comes before "label" although the handler
    // names them the other way round.
    EXPECT_EQ(answers[1].ok() ? *answers[1] : std::string(), R"({"args":{"file":"x"},"label":"7"})");
    EXPECT_EQ(answers[2].ok() ? std::string() : answers[2].error(), "Command plugin:q|read not found");
    EXPECT_EQ(answers[3].ok() ? std::string() : answers[3].error(), "the call was dropped unanswered");
}

namespace {

// One line from `fd` (5 s at most).
std::string read_line(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each byte gets its own wait of up to 5000 ms. A timeout or a poll error hands back what
        // has arrived so far, which may be an empty or partial line.
        if (poll(&p, 1, 5000) <= 0) return line;
        char c;
        // Reading one byte at a time takes nothing from beyond the newline, so the next call
        // starts at the next message. A closed peer ends the line too.
        if (read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

// Reads up to 20 lines for an event of the given name and returns null when none matches. Lines
// passed over are lost, so callers must ask for events in the order in which they are sent.
json next_event(int fd, std::string_view name) {
    for (int i = 0; i < 20; ++i) {
        // With exceptions turned off, text that does not parse, such as the empty line after a
        // timeout, becomes a discarded value; that is not an object, so it is skipped.
        auto line = json::parse(read_line(fd), nullptr, false);
        if (line.is_object() && line.value("event", "") == name) return line;
    }
    return nullptr;
}

}  // namespace

// The test holds one end of a socket pair and plays the outside world: it reads events and writes
// operations, one JSON value per line, while the app gets the other end as control_fd.
TEST(HeadlessControl, ReportsTheWindowsAndTakesTheUsersCloseAndPageCalls) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int test_end = fds[0];
    Builder builder;
    builder.invoke_handler([](Invoke& call) {
        call.resolver.resolve(json{{"from", call.window_label}, {"args", call.args}});
        return true;
    });
    json created, answer, destroyed;
    const int code = run(
        builder,
        [&](App app) -> runtime::awaitable<void> {
            WindowOptions o = options("1");
            o.inner_size = {600, 472};
            o.maximizable = false;
            o.decorations = false;
            o.centered = true;
            o.prevent_overflow_margin = 0;
            o.visible = false;
            o.background = Rgba{47, 48, 47, 255};
            // Showing and focusing the window once its page has loaded is what leads to the
            // "window-focused" event the body waits for.
            o.on_page_load = [](Window& w, PageLoadEvent e) {
                if (e == PageLoadEvent::Finished) {
                    w.show();
                    w.set_focus();
                }
            };
            auto building = app.build_window(o);
            auto window = co_await std::move(building);
            EXPECT_TRUE(window.ok());
            // The test's end is read here, off the main thread.
            created = next_event(test_end, "window-created");
            // Waiting for the focus means that the page has finished loading before a call is sent
            // in its name.
            EXPECT_FALSE(next_event(test_end, "window-focused").is_null());
            const std::string call = R"({"op":"invoke","id":3,"label":"1","command":"x","args":{"a":1}})"
                                     "\n";
            EXPECT_EQ(write(test_end, call.data(), call.size()), static_cast<ssize_t>(call.size()));
            answer = next_event(test_end, "invoke-answer");
            // Two lines in one write: the first is not JSON, and the close behind it must still be
            // carried out.
            const std::string close = "not json\n{\"op\":\"close\",\"label\":\"1\"}\n";
            EXPECT_EQ(write(test_end, close.data(), close.size()), static_cast<ssize_t>(close.size()));
            destroyed = next_event(test_end, "window-destroyed");
        },
        {}, fds[1]);
    close(test_end);
    EXPECT_EQ(code, 0);  // the last window went
    // The event describes the window as it was asked for, so "visible" is false although the load
    // callback shows it later, and the minimum size that was not set is null.
    EXPECT_EQ(created, json::parse(R"({"event":"window-created","label":"1","page":"index.html",
        "inner_size":[600.0,472.0],"min_inner_size":null,"resizable":true,"maximizable":false,
        "decorations":false,"centered":true,"prevent_overflow_margin":0.0,"visible":false,
        "background":[47,48,47,255]})"));
    EXPECT_EQ(answer, json::parse(R"({"event":"invoke-answer","id":3,"ok":{"from":"1","args":{"a":1}}})"));
    EXPECT_EQ(destroyed, json::parse(R"({"event":"window-destroyed","label":"1"})"));
}

// An absolute XDG_DATA_HOME is taken as it stands; a relative one is passed over in favour of
// ".local/share" under HOME. The environment belongs to the whole process, so both variables are
// put back for the tests that follow.
TEST(LocalDataDir, FollowsXdgDataHomeWhenAbsoluteElseHome) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the raw
    // pointers only tell whether a variable was set, which decides between restoring and removing
    // it.
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    setenv("XDG_DATA_HOME", "/tmp/data-home", 1);
    EXPECT_EQ(local_data_dir().value(), "/tmp/data-home");
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(local_data_dir().value(), "/home/tester/.local/share");
    if (xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");
}

// On the headless backend an existing path is reported over the control socket, while a missing
// one comes back as an error with the system's own wording.
TEST(Opener, HeadlessReportsAnExistingPathAndAMissingOneIsTheSystemsError) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int test_end = fds[0];
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/opener_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Builder builder;
    std::vector<errors::Result<void, std::string>> results;
    json opened;
    run(
        builder,
        [&](App app) -> runtime::awaitable<void> {
            results.push_back(app.open_with_default_handler(std::string(folder) + "/missing"));
            results.push_back(app.open_with_default_handler(folder));
            // An "opened" event for the missing path would arrive first and fail the comparison
            // below, so this also shows that none was sent.
            opened = next_event(test_end, "opened");
            app.exit(0);
            co_return;
        },
        {}, fds[1]);
    close(test_end);
    rmdir(folder);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].ok() ? std::string() : results[0].error(), "No such file or directory");
    EXPECT_TRUE(results[1].ok());
    EXPECT_EQ(opened, json({{"event", "opened"}, {"path", folder}}));
}

TEST(Opener, GioWithNoRegisteredHandlerReportsItsError) {
    // An empty set of desktop entries and association lists: nothing can be started.
    char empty[] = "/tmp/opener_gio_XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    // The optional tells a variable that was set to an empty string from one that was not set, so
    // that each is restored as it was.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        setenv(name, empty, 1);
    }
    auto launched = desktop_app::detail::launch_default_handler(empty);
    for (auto& [name, value] : saved) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    rmdir(empty);
    // Checked only after the environment and the folder have been put in order, because a failing
    // ASSERT leaves the test at once.
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), "No application is registered as handling this file");
}
