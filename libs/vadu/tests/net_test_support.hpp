#pragma once
// Helpers of the gateway tests: a NetConnection to the simulator's gateway on 127.0.0.1 with a
// clock of the test's own, the gateway's wire log in short form, and a scripted loopback peer
// for the timings the simulator cannot play.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "byte_helpers.hpp"
#include "run_on_context.hpp"
#include "runtime/asio.hpp"
#include "vadu/net.hpp"
#include "vadu_testing/sim_process.hpp"

namespace net_test {

using nlohmann::json;
using namespace std::chrono_literals;

using vadu_tests::run;

using vadu_tests::hex;

inline runtime::asio::ip::tcp::endpoint loopback(std::uint16_t port) {
    return {runtime::asio::ip::make_address_v4("127.0.0.1"), port};
}

// A module at 00:05 and the central unit at 00:60 (the simulator's defaults: CTR V2.12.0).
inline json default_config() {
    return {{"modules", {{{"addr", "00:05"}, {"model", "DMA"}, {"version", "3.86"}, {"ram", {{"5", 0x1234}}}}}},
            {"central", {{"addr", "00:60"}, {"ram", {{"5", 4660}}}}}};
}

// One request as the gateway saw it, in short form: "28", "01", "27", "26@00:60",
// "21@00:60 p5", "22@00:60 p5=1234".
inline std::string short_form(const json& e) {
    const std::string cmd = e.value("cmd", "?");
    std::string out = cmd;
    if (e.contains("group")) out += fmt::format("@{:02}:{:02}", e["group"].get<int>(), e["station"].get<int>());
    if (e.contains("param") && cmd != "27") out += fmt::format(" p{}", e["param"].get<int>());
    if (e.contains("value") && cmd != "27") out += fmt::format("={}", e["value"].get<int>());
    return out;
}

class GatewayRoad : public ::testing::Test {
protected:
    explicit GatewayRoad(json config = default_config())
        : sim_(config, {"--gateway"}), conn_(vadu::new_net_connection(loopback(sim_.gateway_port()))) {
        conn_.now = [this] { return clock_; };
    }

    template <class T>
    T run(runtime::awaitable<T> a) {
        return net_test::run(ctx_, std::move(a));
    }

    // The requests the gateway answered or refused, in order (not greetings and events).
    std::vector<json> requests() {
        std::vector<json> out;
        for (auto& e : sim_.wire_log()) {
            if (e["side"] == "gateway" && e["dir"] == "in" && e.contains("cmd")) out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> trail() {
        std::vector<std::string> out;
        for (auto& e : requests()) out.push_back(short_form(e));
        return out;
    }
    // "cmd:seq" of every request.
    std::vector<std::string> numbered() {
        std::vector<std::string> out;
        for (auto& e : requests()) out.push_back(fmt::format("{}:{}", e["cmd"].get<std::string>(), e["seq"].dump()));
        return out;
    }
    std::size_t accepted() {
        std::size_t n = 0;
        for (auto& e : sim_.wire_log()) n += e["side"] == "gateway" && e.value("event", "") == "accept";
        return n;
    }
    // Waits until the gateway has closed connection `id` (after a reset fault).
    void await_closed(int id) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            for (auto& e : sim_.wire_log()) {
                if (e.value("event", "") == "closed" && e.value("conn", 0) == id) return;
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "gateway connection " << id << " stayed open";
    }
    int gateway_fault(json fault) {
        fault["side"] = "gateway";
        return sim_.set_fault(fault);
    }

    runtime::asio::io_context ctx_;
    vadu_testing::SimProcess sim_;
    vadu::CacheClock::time_point clock_ = vadu::CacheClock::now();
    vadu::NetConnection conn_;
    vadu::ValueCache cache_;
};

// A loopback peer that accepts one connection and plays a script on it in a thread of its own.
class ScriptedGateway {
public:
    using Script = std::function<void(ScriptedGateway&, int fd)>;

    explicit ScriptedGateway(Script script) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0) {
            throw std::runtime_error("scripted gateway: cannot listen");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            script(*this, fd);
            ::close(fd);
        });
    }
    ~ScriptedGateway() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    ScriptedGateway(const ScriptedGateway&) = delete;
    ScriptedGateway& operator=(const ScriptedGateway&) = delete;

    std::uint16_t port() const { return port_; }

    static void send_all(int fd, const vadu::Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // One request envelope of `fields` fields (its checksum included); empty after 5 s.
    static vadu::Bytes read_request(int fd, std::size_t fields) {
        vadu::Bytes out;
        std::size_t seen = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) return {};
            std::uint8_t b;
            if (::recv(fd, &b, 1, 0) != 1) return {};
            if (out.empty() && b != vadu::NET_STX) continue;
            out.push_back(b);
            if (seen == fields) return out;
            if (b == vadu::NET_SOH) ++seen;
        }
    }
    // A reply envelope to `seq` with the given fields.
    static vadu::Bytes reply(int seq, const std::vector<std::string>& fields) {
        vadu::Bytes out{vadu::NET_STX};
        auto add = [&](std::string_view f) {
            out.insert(out.end(), f.begin(), f.end());
            out.push_back(vadu::NET_SOH);
        };
        add(std::to_string(seq));
        for (const auto& f : fields) add(f);
        out.push_back(vadu::msg_checksum(out));
        return out;
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace net_test
