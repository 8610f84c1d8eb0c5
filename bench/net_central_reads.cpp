// Round trips of central-unit parameter reads through a gateway connection's handler queue,
// as a route sends them, against the simulator's gateway on 127.0.0.1: reads the value cache
// answers (the same parameter again within 250 ms) and reads that go to the gateway (a new
// parameter each time). Prints both rates and their ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/asio.hpp"
#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/tasks.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

namespace {

using namespace vadu;
using namespace vadu_server;
namespace asio = runtime::asio;

// One simulator and one handler for the whole run. The requester and the handler share one
// single-threaded context, as a route and the handler it started share a server worker; the
// benchmark's thread runs that context while it waits for each answer.
class Road {
public:
    Road() : sim_(nlohmann::json{{"central", {{"addr", "00:60"}, {"type_text", "CTR V2.12.0"}}}}, {"--gateway"}) {
        const GatewayAddr addr{asio::ip::make_address("127.0.0.1"), sim_.gateway_port()};
        queue_ = get_or_spawn_net_handler(*state_, ctx_.get_executor(), addr);
    }
    ~Road() {
        queue_.reset();
        state_.reset();  // the loop ends with its last sender
        ctx_.restart();
        ctx_.run();
    }

    BusResult<std::uint16_t> read(Param p) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        auto job = [](std::shared_ptr<TaskSender> q, BusTask task,
                      ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<std::optional<BusResult<std::uint16_t>>> {
            if (co_await q->queue.send(std::move(task))) co_return std::nullopt;
            co_return co_await rx.recv();
        };
        auto pending =
            asio::co_spawn(ctx_, job(queue_, ReadParam{CENTRAL_UNIT, MemType::Ram, p, std::move(tx)}, std::move(rx)),
                           asio::use_future);
        ctx_.restart();
        while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) ctx_.run_one();
        auto answer = pending.get();
        if (!answer) return errors::err(BusError::NetworkError);
        return *answer;
    }

    std::uint64_t gateway_requests() { return sim_.command({{"cmd", "status"}})["stats"]["gateway"]["requests"]; }

private:
    vadu_testing::SimProcess sim_;
    asio::io_context ctx_{1};
    std::shared_ptr<State> state_ = make_state();
    std::shared_ptr<TaskSender> queue_;
};

Road* road = nullptr;
constexpr Param kFirst = 1000;
constexpr auto kRound = std::chrono::seconds(6);
double cached_rate = 0;
double uncached_rate = 0;

// The rate of the run, leaving out the time it spent paused.
void record(benchmark::State& state, double& rate, std::chrono::steady_clock::time_point start,
            std::chrono::steady_clock::duration paused = {}) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start - paused;
    rate = static_cast<double>(state.iterations()) / took.count();
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The gateway requests per read, as a counter of the benchmark.
void per_read(benchmark::State& state, std::uint64_t before) {
    const auto sent = road->gateway_requests() - before;
    state.counters["gateway_requests_per_read"] =
        static_cast<double>(sent) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void BM_CachedCentralRead(benchmark::State& state) {
    // The same parameter again and again: the cache answers it, but for the first read after
    // every 250 ms, which goes to the gateway.
    if (!road->read(5)) state.SkipWithError("the first read failed");
    const auto before = road->gateway_requests();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto r = road->read(5);
        benchmark::DoNotOptimize(r);
    }
    record(state, cached_rate, start);
    per_read(state, before);
}

void BM_UncachedCentralRead(benchmark::State& state) {
    // Every read asks another parameter, counting on across the runs of the benchmark. A task
    // that waited behind a bus job is answered from entries up to 5 s old, so the count comes
    // round again only after more than that (the wait is not timed).
    static Param p = kFirst;
    static auto round_start = std::chrono::steady_clock::now();
    const auto before = road->gateway_requests();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration paused{};
    for (auto _ : state) {
        if (p == kFirst) {
            const auto since = std::chrono::steady_clock::now() - round_start;
            if (since < kRound) {
                state.PauseTiming();
                std::this_thread::sleep_for(kRound - since);
                paused += kRound - since;
                state.ResumeTiming();
            }
            round_start = std::chrono::steady_clock::now();
        }
        auto r = road->read(p);
        if (!r) {
            state.SkipWithError("a read failed");
            break;
        }
        p = static_cast<Param>(p == MAX_PARAMETER ? kFirst : p + 1);
    }
    record(state, uncached_rate, start, paused);
    per_read(state, before);
}

BENCHMARK(BM_CachedCentralRead)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_UncachedCentralRead)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    logging::disable_stderr();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        Road r;
        road = &r;
        benchmark::RunSpecifiedBenchmarks();
        road = nullptr;
    }
    benchmark::Shutdown();
    if (cached_rate > 0 && uncached_rate > 0) {
        std::printf("cached central reads:   %.0f round trips/s\n", cached_rate);
        std::printf("uncached central reads: %.0f round trips/s\n", uncached_rate);
        std::printf("ratio cached/uncached:  %.1f\n", cached_rate / uncached_rate);
    }
    return 0;
}
