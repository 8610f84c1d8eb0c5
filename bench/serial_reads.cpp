// The serial exchange against the simulated bus with its wire-time model: parameter reads and
// cfg writes (one parameter written per exchange, as a cfg upload does) at 9600 and 4800 baud,
// each against the wire limit of the same run (the time the simulator modelled for the bytes
// that crossed). The simulator's wire log also gives the master's gap: from a reply's last
// byte to the next request's first. And the cost of a read answered from the handler's cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;

namespace {

const BusAddr kModule = BusAddr::module(0, 5);

enum class Op { Read, Write };

// n tasks, each of another parameter than the one before (params first to first + span - 1 in
// turn); the count of those that failed (a timed-out reply, on a machine too busy for the
// simulator to answer in time). A task the handler drops unanswered ends the run.
// `marks`, when given, gets the requester's send and answer times of each task (steady clock,
// the simulator's monotonic clock too).
struct Mark {
    double sent = 0, answered = 0;
};
double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

runtime::awaitable<int> run_n(std::shared_ptr<TaskSender> h, Op op, int n, int span, int first = 0,
                              std::vector<Mark>* marks = nullptr) {
    int failed = 0;
    for (int i = 0; i < n; ++i) {
        Mark mark;
        mark.sent = now_s();
        const auto param = static_cast<Param>(first + i % span);
        bool ok = false;
        bool answered = false;
        // Named halves, not a structured binding: with g++ 12, a structured binding of the
        // channel in this coroutine left the receiver closed before the task was sent (in the
        // Release build), so every read came back unanswered.
        if (op == Op::Read) {
            auto channel = runtime::make_oneshot<BusResult<std::uint16_t>>();
            ReplyReceiver<std::uint16_t> rx = std::move(channel.second);
            BusTask task = ReadParam{kModule, MemType::Ram, param, std::move(channel.first)};
            co_await h->queue.send(std::move(task));
            auto r = co_await rx.recv();
            answered = r.has_value();
            ok = r && r->ok();
        } else {
            auto channel = runtime::make_oneshot<BusResult<WriteReply>>();
            ReplyReceiver<WriteReply> rx = std::move(channel.second);
            BusTask task =
                WriteParam{kModule, MemType::Ram, param, static_cast<std::uint16_t>(i + 1), std::move(channel.first)};
            co_await h->queue.send(std::move(task));
            auto r = co_await rx.recv();
            answered = r.has_value();
            ok = r && r->ok();
        }
        mark.answered = now_s();
        if (marks) marks->push_back(mark);
        if (!answered) throw std::runtime_error("the handler dropped a task unanswered");
        if (!ok) ++failed;
    }
    co_return failed;
}

// Seconds from each reply's last byte to the next request's first byte, as the simulator saw
// them; with the requester's marks of the same run, that gap split in two: from the last reply's
// end before each answer to the answer (`to_answer`), and from each send to the simulator's
// first byte of the next request (`to_request`).
struct Gaps {
    std::vector<double> total, to_answer, to_request;
};
Gaps master_gaps(const nlohmann::json& log, const std::vector<Mark>& marks) {
    Gaps gaps;
    std::vector<double> requests, reply_ends;
    // The last reply's end, when the last entry was a reply (a plain pair: g++ 12 at -O2 takes an
    // optional<double> here for one read before it is set).
    bool replied = false;
    double reply_end = 0;
    for (const auto& e : log) {
        if (e.value("side", "") != "serial") continue;
        if (e.value("dir", "") == "out" && e.value("kind", "") == "reply" && e.contains("end")) {
            reply_end = e["end"].get<double>();
            replied = true;
            reply_ends.push_back(reply_end);
        } else if (e.value("dir", "") == "in") {
            const double t = e["t"].get<double>();
            requests.push_back(t);
            if (replied) gaps.total.push_back(t - reply_end);
            replied = false;
        }
    }
    for (const auto& m : marks) {
        auto req = std::lower_bound(requests.begin(), requests.end(), m.sent);
        if (req != requests.end()) gaps.to_request.push_back(*req - m.sent);
        auto rep = std::upper_bound(reply_ends.begin(), reply_ends.end(), m.answered);
        if (rep != reply_ends.begin()) gaps.to_answer.push_back(m.answered - *std::prev(rep));
    }
    return gaps;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Arguments: baud rate, 0 for reads or 1 for writes. `of_wire_limit`: the modelled wire time
// over the measured time (1 is the wire's limit); `gap_ms`: the master's median gap,
// `gap_mean_ms` its mean; `to_answer_ms` and `to_request_ms`: the medians of its two halves
// (their means beside them).
void BM_SerialExchange(benchmark::State& state) {
    logging::disable_stderr();
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    const Op op = state.range(1) == 0 ? Op::Read : Op::Write;
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}},
                                 {"--serial", "--baud", std::to_string(baud), "--wire-time"});
    runtime::WorkerPool pool(2);
    auto registry = make_state();
    auto h = get_or_spawn_serial_handler(*registry, pool.worker(0).get_executor(), sim.serial_path(), baud);
    // Params 0 to 59: one header byte, so every exchange has the same length.
    constexpr int kSpan = 60;
    const int n = baud >= 9600 ? 120 : 60;
    // Opens the port outside the measurement, with a parameter the runs do not use.
    runtime::asio::co_spawn(pool.worker(1), run_n(h, Op::Read, 1, 1, kSpan), runtime::asio::use_future).get();
    double measured = 0, wire = 0;
    int failed = 0;
    Gaps gaps;
    for (auto _ : state) {
        std::vector<Mark> marks;
        sim.command({{"cmd", "clear_stats"}});
        sim.clear_log();
        auto t0 = std::chrono::steady_clock::now();
        // Another parameter than the one before each time, and none within the cache's freshness:
        // every read goes to the bus.
        failed +=
            runtime::asio::co_spawn(pool.worker(1), run_n(h, op, n, kSpan, 0, &marks), runtime::asio::use_future).get();
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wire += sim.command({{"cmd", "status"}})["stats"]["serial"]["wire_s"].get<double>();
        auto g = master_gaps(sim.wire_log(), marks);
        gaps.total.insert(gaps.total.end(), g.total.begin(), g.total.end());
        gaps.to_answer.insert(gaps.to_answer.end(), g.to_answer.begin(), g.to_answer.end());
        gaps.to_request.insert(gaps.to_request.end(), g.to_request.begin(), g.to_request.end());
    }
    state.counters["exchanges"] = n;
    state.counters["failed"] = failed;
    state.counters["wire_ms"] = 1000.0 * wire / (state.iterations() * n);
    state.counters["measured_ms"] = 1000.0 * measured / (state.iterations() * n);
    state.counters["gap_ms"] = 1000.0 * median(gaps.total);
    state.counters["gap_mean_ms"] = 1000.0 * mean(gaps.total);
    state.counters["to_answer_ms"] = 1000.0 * median(gaps.to_answer);
    state.counters["to_request_ms"] = 1000.0 * median(gaps.to_request);
    state.counters["to_answer_mean_ms"] = 1000.0 * mean(gaps.to_answer);
    state.counters["to_request_mean_ms"] = 1000.0 * mean(gaps.to_request);
    state.counters["of_wire_limit"] = wire / measured;
}
BENCHMARK(BM_SerialExchange)
    ->ArgNames({"baud", "write"})
    ->Args({9600, 0})
    ->Args({9600, 1})
    ->Args({4800, 0})
    ->Args({4800, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CacheHitThroughTheQueue(benchmark::State& state) {
    logging::disable_stderr();
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}}, {"--serial"});
    runtime::WorkerPool pool(2);
    auto registry = make_state();
    auto h = get_or_spawn_serial_handler(*registry, pool.worker(0).get_executor(), sim.serial_path(), 300);
    runtime::asio::co_spawn(pool.worker(1), run_n(h, Op::Read, 1, 1), runtime::asio::use_future)
        .get();  // fill the cache
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        // The same parameter within 250 ms: every answer comes from the cache (the batch is refreshed
        // by one bus read per 250 ms at most).
        runtime::asio::co_spawn(pool.worker(state.range(0)), run_n(h, Op::Read, kBatch, 1), runtime::asio::use_future)
            .get();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["us_per_read"] =
        benchmark::Counter(state.iterations() * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arg: the worker of the requester; 0 is the handler's own worker, 1 another one.
BENCHMARK(BM_CacheHitThroughTheQueue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
