// cfg uploads through the HTTP API server to the simulated bus at 9600 baud with its wire-time
// model: the upload's writes per second, followed as server-sent events or answered as one
// JSON body, against the wire time the simulator modelled for the same exchanges. The ratio
// measured / modelled is the software's share on top of the bus.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "logging/log.hpp"
#include "vadu_server/http/server.hpp"
#include "vadu_testing/sim_process.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Words in one uploaded cfg; run_uploads also expects this many progress events from each followed
// upload.
constexpr int kWrites = 40;

// Gives one raw line with the words 1 to kWrites in hex: R0100 0001 0002 and so on up to 0028,
// which is 40.
std::string cfg_text() {
    std::string text = "#@raw\nR0100";
    for (int i = 0; i < kWrites; ++i) {
        // A space, four hex digits and the terminator take 6 bytes.
        char word[8];
        std::snprintf(word, sizeof word, " %04X", i + 1);
        text += word;
    }
    return text;
}

// Keeps a device path within one segment of the URL: /dev/pts/3 becomes %2Fdev%2Fpts%2F3. Only the
// slash is escaped, so the path must hold no other character that needs it.
std::string encode_path(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '/') out += "%2F";
        else out += static_cast<char>(c);
    }
    return out;
}

// One upload over a fresh connection; the answer's body as it came (chunk framing included).
std::string upload(std::uint16_t port, const std::string& target, const std::string& body, bool events) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    const std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
        (events ? "Accept: text/event-stream\r\n" : "") +
        "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The request asks for Connection: close, since the loop below knows the answer's end only by
    // the connection ending.
    asio::write(socket, asio::buffer(request));
    std::string answer;
    char buf[8192];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = socket.read_some(asio::buffer(buf), ec);
        answer.append(buf, n);
        // End of stream and a real error both end the loop, so a cut-off answer is returned like a
        // whole one and the caller has to check its content.
        if (ec) break;
    }
    return answer;
}

// Counts matches that do not overlap. The search text must not be empty, or the position would
// never advance.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

void run_uploads(benchmark::State& state, bool events) {
    logging::disable_stderr();
    vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}}, {"--serial", "--baud", "9600", "--wire-time"});
    vadu_server::http::ServerOptions options;
    options.workers = 2;
    auto started = vadu_server::http::server_start("127.0.0.1", 0, nullptr, std::move(options));
    if (!started) throw std::runtime_error("server did not start");
    const std::string target = "/serial/" + encode_path(sim.serial_path()) + ":9600/units/00:05/cfg";
    const std::string body = nlohmann::json{{"data", cfg_text()}}.dump();
    // Run before the loop, so the cost of opening is in neither the measured nor the modelled
    // time.
    upload(started->address.port(), target, body, false);  // opens the port

    double measured = 0, wire = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        // Clears what earlier uploads added, so wire_s read below belongs to this upload alone.
        sim.command({{"cmd", "clear_stats"}});
        const auto t0 = std::chrono::steady_clock::now();
        const std::string answer = upload(started->address.port(), target, body, events);
        // The clock is read right after the upload, which keeps the status command below out of
        // the measured time.
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wire += sim.command({{"cmd", "status"}})["stats"]["serial"]["wire_s"].get<double>();
        if (events) {
            frames += count(answer, "event: progress\n");
            // The blank line straight after the name means the event carries no data. Chunk
            // framing is still in the answer, so the match needs these bytes within one chunk.
            if (count(answer, "event: completed\n\n") != 1) throw std::runtime_error("upload did not complete");
        } else if (answer.find(R"({"write_successful":true})") == std::string::npos) {
            throw std::runtime_error("upload failed");
        }
    }
    const double writes = static_cast<double>(kWrites) * static_cast<double>(state.iterations());
    // Checked over the whole run, not per upload: three iterations of 40 writes must give 120
    // frames.
    if (events && frames != static_cast<std::size_t>(writes)) throw std::runtime_error("progress frames missing");
    state.counters["writes"] = kWrites;
    state.counters["writes_per_s"] = writes / measured;
    state.counters["modelled_writes_per_s"] = writes / wire;
    state.counters["measured_s"] = measured / static_cast<double>(state.iterations());
    state.counters["wire_s"] = wire / static_cast<double>(state.iterations());
    // If 120 writes took 6 s against 5 s modelled, the rates would be 20 and 24 per second and
    // this ratio 1.2.
    state.counters["measured_per_wire"] = measured / wire;
    started->server->stop();
}

void BM_CfgUploadEvents9600(benchmark::State& state) { run_uploads(state, true); }
void BM_CfgUploadPlain9600(benchmark::State& state) { run_uploads(state, false); }

// The benchmark's own time column spans the whole loop body, simulator commands included; the
// counters rest on the narrower time taken in run_uploads.
BENCHMARK(BM_CfgUploadEvents9600)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CfgUploadPlain9600)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
