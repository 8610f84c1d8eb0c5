// The backend that is chosen at the first window: its loop runs on a thread of the test, which
// plays the main thread; the loader never loads a module and lets the headless backend take over.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend.hpp"

using namespace desktop_app;
using namespace desktop_app::detail;

namespace {

const Context kContext{"com.example.DeferredTest", "Deferred Test", "1.0.0", {}, {}};

// A display that cannot be opened: the factory makes no backend.
GraphicalBackendLoader no_display(int& loads) {
    return [&loads]() -> errors::Result<GraphicalBackendFactory, std::string> {
        ++loads;
        return GraphicalBackendFactory([](const BackendSetup&) -> std::unique_ptr<Backend> { return nullptr; });
    };
}

// Runs the backend's loop on a thread of its own; the future is ready when run() has returned.
std::future<void> run_on_thread(Backend& backend, std::promise<void>& ready) {
    return std::async(std::launch::async, [&backend, &ready] { backend.run([&ready] { ready.set_value(); }); });
}

constexpr auto kHang = std::chrono::seconds(60);  // only catches a loop that never ends

TEST(DeferredBackend, AQuitBeforeAnyWindowOrJobEndsTheWaitingLoop) {
    int loads = 0;
    auto backend = make_deferred_backend(BackendSetup{&kContext, {}, -1}, no_display(loads));
    std::promise<void> ready;
    auto running = run_on_thread(*backend, ready);
    ready.get_future().wait();
    backend->quit();
    ASSERT_EQ(running.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(backend->name(), "deferred");
    // Once the loop has ended, a job is dropped, not run.
    bool ran = false;
    backend->post([&ran] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(DeferredBackend, TheFirstWindowHandsTheQueuedJobsInOrderToTheChosenBackendWhichTakesTheQuit) {
    int loads = 0;
    auto backend = make_deferred_backend(BackendSetup{&kContext, {}, -1}, no_display(loads));
    std::vector<std::string> seen;  // main thread only
    std::promise<void> ready;
    std::promise<void> later_done;  // the last job posted from the other thread has run
    auto running = run_on_thread(*backend, ready);
    ready.get_future().wait();
    backend->post([&] {
        WindowOptions options;
        options.label = "1";
        auto window = backend->create_window(options, {});
        seen.push_back(window ? "window" : "failed: " + window.error());
    });
    backend->post([&] { seen.push_back("queued"); });
    // Posted from other threads until the choice is made, then to the chosen backend.
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) backend->post([&, i] { seen.push_back("later " + std::to_string(i)); });
        backend->post([&] { later_done.set_value(); });
    });
    poster.join();
    ASSERT_EQ(later_done.get_future().wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(backend->name(), "headless");
    EXPECT_EQ(loads, 1);
    // A quit after the hand-over goes to the chosen backend, whose loop then ends.
    backend->post([&] { backend->quit(); });
    ASSERT_EQ(running.wait_for(kHang), std::future_status::ready);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "window");
    EXPECT_EQ(seen[1], "queued");
    std::vector<std::string> later(seen.begin() + 2, seen.end());
    ASSERT_EQ(later.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(later[i], "later " + std::to_string(i));
}

}  // namespace
