#pragma once
// A small blocking WebSocket client for the agent socket tests, written apart from the
// server's frame code so that a framing bug cannot hide on both sides. It can also send
// frames that break the protocol (unmasked, oversized, fragmented, raw bytes).
//
// Every read has a deadline; only loopback addresses are used.

#include <ostream>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio.hpp>

namespace http_test {

namespace ws_client {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The key and accept value of RFC 6455's own example.
inline constexpr std::string_view SAMPLE_KEY = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr std::string_view SAMPLE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

enum Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct Frame {
    bool fin = true;
    std::uint8_t opcode = Text;
    std::string payload;
};

// A client frame: masked unless told otherwise, with the length in its shortest form unless
// `length` overrides what the header declares.
inline std::string frame_bytes(std::uint8_t opcode, std::string_view payload, bool fin = true, bool masked = true,
                               std::optional<std::uint64_t> length = std::nullopt) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const std::uint64_t n = length.value_or(payload.size());
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    if (n < 126) {
        out += static_cast<char>(mask_bit | static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    const std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) {
        for (auto k : key) out += static_cast<char>(k);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        out += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
    }
    return out;
}

inline std::string close_payload(std::uint16_t code, std::string_view text) {
    std::string p;
    p += static_cast<char>(code >> 8);
    p += static_cast<char>(code & 0xFF);
    p.append(text);
    return p;
}

class Client {
public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(boost::asio::ip::tcp::no_delay(true));
    }

    // A client whose socket has a receive buffer of that size from before it connects.
    Client(std::uint16_t port, int receive_buffer) : socket_(io_) {
        socket_.open(boost::asio::ip::tcp::v4());
        socket_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
        socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(boost::asio::ip::tcp::no_delay(true));
    }

    // Sends the request as given and returns the answer's header block (through the empty line).
    std::string request_raw(std::string_view request) {
        send_raw(request);
        return read_head();
    }

    // A standard upgrade request for `target`; the header block of the answer.
    std::string upgrade(std::string_view target, std::string_view extra_headers = {}) {
        std::string req = "GET " + std::string(target) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                          std::string(SAMPLE_KEY) + "\r\n" + std::string(extra_headers) + "\r\n";
        return request_raw(req);
    }

    // True when `target` was upgraded (101 with the right accept value).
    bool open(std::string_view target) {
        const std::string head = upgrade(target);
        return head.rfind("HTTP/1.1 101 ", 0) == 0 &&
               head.find("Sec-WebSocket-Accept: " + std::string(SAMPLE_ACCEPT) + "\r\n") != std::string::npos;
    }

    void send_raw(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
    }
    void send(std::uint8_t opcode, std::string_view payload) { send_raw(frame_bytes(opcode, payload)); }
    void text(std::string_view payload) { send(Text, payload); }
    void authenticate(std::string_view token) {
        text("{\"type\":\"authenticate\",\"token\":\"" + std::string(token) + "\"}");
    }
    void set_active(bool on) {
        text(on ? R"({"type":"setActive","active":true})" : R"({"type":"setActive","active":false})");
    }

    // The next frame, or nullopt at the end of the stream or the deadline.
    std::optional<Frame> read_frame(Clock::duration within = 5s) {
        const auto deadline = Clock::now() + within;
        std::string h;
        if (!read_exact(2, deadline, h)) return std::nullopt;
        Frame f;
        f.fin = (static_cast<unsigned char>(h[0]) & 0x80) != 0;
        f.opcode = static_cast<unsigned char>(h[0]) & 0x0F;
        std::uint64_t n = static_cast<unsigned char>(h[1]) & 0x7F;
        const bool masked = (static_cast<unsigned char>(h[1]) & 0x80) != 0;
        std::string ext;
        if (n == 126) {
            if (!read_exact(2, deadline, ext)) return std::nullopt;
            n = (static_cast<unsigned char>(ext[0]) << 8) | static_cast<unsigned char>(ext[1]);
        } else if (n == 127) {
            if (!read_exact(8, deadline, ext)) return std::nullopt;
            n = 0;
            for (char c : ext) n = (n << 8) | static_cast<unsigned char>(c);
        }
        if (masked) return std::nullopt;  // a server never masks
        if (!read_exact(static_cast<std::size_t>(n), deadline, f.payload)) return std::nullopt;
        return f;
    }

    // The next frame that is not a ping or pong (pings are answered when `answer_pings`).
    std::optional<Frame> next_data(Clock::duration within = 5s, bool answer_pings = false) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return std::nullopt;
            auto f = read_frame(left);
            if (!f) return std::nullopt;
            if (f->opcode == Ping) {
                if (answer_pings) send(Pong, f->payload);
                continue;
            }
            if (f->opcode == Pong) continue;
            return f;
        }
    }

    // Sends a ping with `mark` and reads until its pong; the data frames met on the way.
    // Since the server handles frames in order and queues its answers in order, everything
    // it did for earlier frames has been done (and sent) once the pong is here.
    std::optional<std::vector<Frame>> sync(std::string_view mark = "sync", Clock::duration within = 5s) {
        send(Ping, mark);
        std::vector<Frame> seen;
        const auto deadline = Clock::now() + within;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return std::nullopt;
            auto f = read_frame(left);
            if (!f) return std::nullopt;
            if (f->opcode == Pong && f->payload == mark) return seen;
            if (f->opcode != Ping && f->opcode != Pong) seen.push_back(std::move(*f));
        }
    }

    // True when the server closes the TCP connection within the time (frames are skipped).
    bool closed_within(Clock::duration within) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            std::string byte;
            if (!read_exact(1, deadline, byte)) return eof_;
        }
    }

    bool eof() const noexcept { return eof_; }
    boost::asio::ip::tcp::socket& socket() { return socket_; }

private:
    std::string read_head() {
        const auto deadline = Clock::now() + 5s;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            std::string c;
            if (!read_exact(1, deadline, c)) break;
            head += c;
        }
        return head;
    }

    // Reads exactly n bytes into `out`; false at the end of the stream or the deadline.
    bool read_exact(std::size_t n, Clock::time_point deadline, std::string& out) {
        out.clear();
        while (out.size() < n) {
            if (pending_.empty()) {
                // Rounded up, so that a deadline close at hand still looks at the socket once.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                pollfd p{socket_.native_handle(), POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return false;
                char buf[16384];
                boost::system::error_code ec;
                const std::size_t got = socket_.read_some(boost::asio::buffer(buf), ec);
                if (ec) {
                    eof_ = true;
                    return false;
                }
                pending_.append(buf, got);
            }
            const std::size_t take = std::min(n - out.size(), pending_.size());
            out.append(pending_, 0, take);
            pending_.erase(0, take);
        }
        return true;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string pending_;
    bool eof_ = false;
};

}  // namespace ws_client

}  // namespace http_test
