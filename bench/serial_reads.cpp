// Parameter reads over a serial connection against the simulated bus at 9600 baud with its
// wire-time model: the measured time against the modelled wire time (the software's own
// overhead), and the cost of a read answered from the handler's cache.
#include <benchmark/benchmark.h>

#include <chrono>

#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "vadu_server/registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;

namespace {

runtime::awaitable<void> read_n(std::shared_ptr<SerialTaskSender> h, int n, int param_span) {
    for (int i = 0; i < n; ++i) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        BusTask task =
            ReadParam{BusAddr::module(0, 5), MemType::Ram, static_cast<Param>(i % param_span), std::move(tx)};
        co_await h->queue.send(std::move(task));
        auto r = co_await rx.recv();
        if (!r || !r->ok()) throw std::runtime_error("read failed");
    }
}

void BM_BusReads9600(benchmark::State& state) {
    logging::disable_stderr();
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}}, {"--serial", "--baud", "9600", "--wire-time"});
    runtime::WorkerPool pool(2);
    auto registry = make_state();
    auto h = get_or_spawn_serial_handler(*registry, pool.worker(0).get_executor(), sim.serial_path(), 9600);
    constexpr int kReads = 200;
    double measured = 0, wire = 0;
    for (auto _ : state) {
        sim.command({{"cmd", "clear_stats"}});
        auto t0 = std::chrono::steady_clock::now();
        // Every read is of another parameter than the one before, so none comes from the cache.
        runtime::asio::co_spawn(pool.worker(1), read_n(h, kReads, kReads), runtime::asio::use_future).get();
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wire += sim.command({{"cmd", "status"}})["stats"]["serial"]["wire_s"].get<double>();
    }
    state.counters["reads"] = kReads;
    state.counters["measured_s"] = measured / state.iterations();
    state.counters["wire_s"] = wire / state.iterations();
    state.counters["measured_per_wire"] = measured / wire;
}
BENCHMARK(BM_BusReads9600)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheHitThroughTheQueue(benchmark::State& state) {
    logging::disable_stderr();
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}}, {"--serial"});
    runtime::WorkerPool pool(2);
    auto registry = make_state();
    auto h = get_or_spawn_serial_handler(*registry, pool.worker(0).get_executor(), sim.serial_path(), 300);
    runtime::asio::co_spawn(pool.worker(1), read_n(h, 1, 1), runtime::asio::use_future).get();  // fill the cache
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        // The same parameter within 250 ms: every answer comes from the cache (the batch is refreshed
        // by one bus read per 250 ms at most).
        runtime::asio::co_spawn(pool.worker(state.range(0)), read_n(h, kBatch, 1), runtime::asio::use_future).get();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["us_per_read"] =
        benchmark::Counter(state.iterations() * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arg: the worker of the requester; 0 is the handler's own worker, 1 another one.
BENCHMARK(BM_CacheHitThroughTheQueue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
