// One full walk of the bus by a fresh agent: the 252 addresses of the scan order, three
// modules present (one of them a module-name model, so one name read too), over a serial
// connection at 9600 baud against the simulator with its wire-time model. Measured: the time
// from switching the agent on to the state that completes the walk, against the wire time the
// simulator modelled for those exchanges. Most addresses are silent, and each of them costs
// the reply time-out (20 ms at 9600 baud), which runs while the request is still on the
// modelled wire, so the walk is bounded by the time-outs rather than by the wire time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "vadu/serial.hpp"
#include "vadu_agent/agent.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;

namespace {

constexpr std::size_t kAddresses = 252;
constexpr std::uint32_t kBaud = 9600;

const nlohmann::json kBus = {
    {"modules",
     {{{"addr", "00:05"}, {"model", "DMA"}, {"version", "3.86"}, {"extended", "short"}},
      {{"addr", "00:40"}, {"model", "IOA"}, {"version", "1.2"}},
      {{"addr", "62:17"}, {"model", "IOB"}, {"version", "2.0"}}}},
};

bool send_command(runtime::WorkerPool& pool, const std::shared_ptr<AgentHandle>& h, bool active) {
    auto job = [](std::shared_ptr<AgentHandle> h, bool active) -> runtime::awaitable<bool> {
        AgentCommand c = SetActive{active};
        auto refused = co_await h->commands.send(std::move(c));
        co_return !refused.has_value();
    };
    return runtime::asio::co_spawn(pool.worker(1), job(h, active), runtime::asio::use_future).get();
}

// The next published state (polled; the agent never waits for its watchers).
AgentSnapshot next_state(runtime::BroadcastReceiver<AgentSnapshot>& sub) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = sub.try_recv();
        if (auto* s = std::get_if<AgentSnapshot>(&r)) return *s;
        if (std::holds_alternative<runtime::Closed>(r)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    throw std::runtime_error("the agent published nothing");
}

bool walk_complete(const AgentState& s) {
    if (s.modules.size() < kAddresses) return false;
    for (const auto& [addr, info] : s.modules) {
        if (needs_module_name(info)) return false;
    }
    return true;
}

void BM_AgentFullWalk9600(benchmark::State& state) {
    logging::disable_stderr();
    vadu_testing::SimProcess sim(kBus, {"--serial", "--baud", std::to_string(kBaud), "--wire-time"});
    runtime::WorkerPool pool(2);
    auto registry = make_state();
    const std::string handle_text = sim.serial_path() + ":" + std::to_string(kBaud);
    double measured = 0, wire = 0;
    std::size_t steps = 0, silent = 0;
    for (auto _ : state) {
        // A fresh agent each time: the last walk's agent ended with its handle.
        auto handle =
            get_or_start_agent(*registry, pool.worker(0).get_executor(), ConnectionType::Serial, handle_text).value();
        auto sub = handle->state.resubscribe();
        sim.command({{"cmd", "clear_stats"}});
        const auto t0 = std::chrono::steady_clock::now();
        send_command(pool, handle, true);
        next_state(sub);  // the switch-on itself
        AgentSnapshot last;
        std::size_t walk_steps = 0;
        do {
            last = next_state(sub);
            ++walk_steps;
        } while (!walk_complete(*last));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        measured += elapsed;

        // Switch off and let the step that was running finish before reading the wire time.
        send_command(pool, handle, false);
        for (int inactive = 0; inactive < 2;) inactive += !next_state(sub)->active;
        wire += sim.command({{"cmd", "status"}})["stats"]["serial"]["wire_s"].get<double>();
        steps += walk_steps;
        for (const auto& [addr, info] : last->modules) silent += info.device_type.get_error() != nullptr;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["steps"] = static_cast<double>(steps) / n;
    state.counters["measured_s"] = measured / n;
    state.counters["wire_s"] = wire / n;
    state.counters["measured_per_wire"] = measured / wire;
    state.counters["silent"] = static_cast<double>(silent) / n;
    state.counters["ms_per_step"] = 1000.0 * measured / static_cast<double>(steps);
    state.counters["timeout_ms"] = static_cast<double>(serial_timeout(kBaud).count());
}
BENCHMARK(BM_AgentFullWalk9600)->Iterations(2)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
