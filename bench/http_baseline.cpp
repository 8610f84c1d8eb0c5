// Two things for the HTTP benchmarks:
//  - `bench_http_baseline --serve-constant [workers]`: a minimal Boost.Beast server on
//    127.0.0.1 (accept thread plus one single-threaded io_context per worker, one coroutine
//    per connection, keep-alive) that answers every request with the constant body
//    {"data":4660}; it prints its port on stdout and serves until stdin closes. It is the
//    yardstick bench/http_throughput.sh sets vadu-api-host against.
//  - without arguments: Google Benchmark figures of the request pipeline alone (parse,
//    normalise, bearer check, route, extract) for a module-parameter read.

#include <ostream>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/route_pipeline.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using asio::ip::tcp;

// Reads and answers in turn until the peer closes, a read or write fails, or the request asks not
// to keep the connection alive.
asio::awaitable<void> serve_constant(tcp::socket socket) {
    // Lives as long as the connection, because a read may take in bytes of the next request, which
    // the next round must find here.
    beast::flat_buffer buffer;
    socket.set_option(tcp::no_delay(true));
    for (;;) {
        // A new message each round, so no fields or body carry over from the last request.
        bh::request<bh::string_body> req;
        auto [ec, n] = co_await bh::async_read(socket, buffer, req, asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        bh::response<bh::string_body> res{bh::status::ok, req.version()};
        res.set(bh::field::content_type, "application/json");
        res.body() = R"({"data":4660})";
        res.keep_alive(req.keep_alive());
        // Sets Content-Length from the body, here 13, so it has to follow the body's assignment.
        res.prepare_payload();
        auto [wec, wn] = co_await bh::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
        if (wec || !req.keep_alive()) break;
    }
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
}

int run_constant_server(std::size_t workers) {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (std::size_t i = 0; i < workers; ++i) {
        contexts.push_back(std::make_unique<asio::io_context>(1));
        // Without a guard, run() would return at once on a context that has no connection yet, and
        // its worker thread would end.
        guards.push_back(asio::make_work_guard(*contexts.back()));
    }
    std::vector<std::thread> threads;
    for (auto& c : contexts) threads.emplace_back([ctx = c.get()] { ctx->run(); });

    asio::io_context accept_ctx(1);
    tcp::acceptor acceptor(accept_ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Port 0 let the system choose, so the real port is read back; endl flushes it to a script
    // waiting on a pipe.
    std::cout << acceptor.local_endpoint().port() << std::endl;
    asio::co_spawn(
        accept_ctx,
        [&]() -> asio::awaitable<void> {
            // Connections go round the workers: with three, 0, 1, 2, 0. The socket is accepted
            // onto the same context that then runs its coroutine, so all work on a connection
            // stays on one thread.
            for (std::size_t next = 0;; next = (next + 1) % contexts.size()) {
                auto [ec, socket] =
                    co_await acceptor.async_accept(*contexts[next], asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                asio::co_spawn(*contexts[next], serve_constant(std::move(socket)), asio::detached);
            }
        },
        asio::detached);
    std::thread acceptor_thread([&] { accept_ctx.run(); });

    std::string line;
    // The lines' content is ignored; only the end of input ends the wait.
    while (std::getline(std::cin, line)) {}
    // Leave without tearing down connections still open.
    std::fflush(stdout);
    // No destructors run, so the threads, still joinable, cannot end the process through
    // std::terminate, and the locals the accept coroutine holds by reference stay valid to the
    // end.
    std::_Exit(0);
}

// The token in the header is the one handed to the pipeline, so the bearer check compares a
// matching pair. The request is built once, outside the timed loop.
void BM_PipelineModuleParamRead(benchmark::State& state) {
    std::array<std::uint8_t, 32> bytes{};
    auto token = vadu_server::http::new_auth_token(bytes);
    const std::string request =
        "GET /net/127.0.0.1:40123/units/00:05/ram/param/5 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
        token->to_base64() + "\r\n\r\n";
    for (auto _ : state) {
        auto out = vadu_server::http::run_pipeline(request, token.get());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipelineModuleParamRead);

void BM_PipelineWriteWithBody(benchmark::State& state) {
    // Content-Length must equal the body's 13 bytes, so change both together. The request carries
    // no Authorization header and the pipeline gets no token.
    const std::string request =
        "PUT /serial/COM3/units/00:05/eeprom/param/0x10 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"data\":4660}";
    for (auto _ : state) {
        auto out = vadu_server::http::run_pipeline(request, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipelineWriteWithBody);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--serve-constant") {
        // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of
        // one worker.
        const std::size_t workers = argc >= 3 ? std::stoul(argv[2]) : std::max(1u, std::thread::hardware_concurrency());
        return run_constant_server(workers);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
