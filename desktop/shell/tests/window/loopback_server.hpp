#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the http plugin's tests, one thread per connection,
// every connection closed by the server at its end:
//   /events   server-sent events "data: 1", "data: 2", "data: 3", each one only after the page
//             has acknowledged the one before with /ack?n=<n> (5 s at most per wait)
//   /ack?n=N  204; the acknowledgment of event N
//   /hold, /early  read the request and answer nothing until the client closes (5 s at most)
//   /trickle  the head, then an event every 50 ms until the client closes (5 s at most)
// Each connection is recorded: its request head and whether the client closed it before the
// server gave up waiting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace shell_test {

class LoopbackServer {
public:
    struct Connection {
        std::string head;  // the request line and fields, up to the empty line
        std::string path;  // the target without its query
        bool timed_out = false;
    };

    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("loopback server");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() { finish(); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Waits until a request for `path` has come (a minute at most).
    bool wait_for_request(const std::string& path) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& c : connections_) {
                if (c.path == path) return true;
            }
            return false;
        });
    }

    // Stops accepting and waits for every connection's end; what they were.
    std::vector<Connection> finish() {
        if (acceptor_.joinable()) {
            stopping_ = true;
            ::shutdown(listener_, SHUT_RDWR);
            acceptor_.join();
            ::close(listener_);
            for (auto& t : handlers_) t.join();
        }
        std::lock_guard lock(mutex_);
        return connections_;
    }

    int ack_timeouts() {
        std::lock_guard lock(mutex_);
        return ack_timeouts_;
    }

private:
    void accept_loop() {
        for (;;) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) < 0 || stopping_) return;
            if (!(p.revents & POLLIN)) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handlers_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Waits up to a minute for the peer's close; true when it came.
    static bool closed_by_peer(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char scrap[512];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, scrap, sizeof scrap, 0) <= 0) return true;
        }
        return false;
    }

    static bool send_all(int fd, const std::string& text) {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    std::size_t record(Connection c) {
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(c));
        changed_.notify_all();
        return connections_.size() - 1;
    }

    void serve(int fd) {
        Connection c;
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (in.find("\r\n\r\n") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                c.timed_out = true;
                record(std::move(c));
                return;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {  // closed before its request was complete
                record(std::move(c));
                return;
            }
            in.append(chunk, static_cast<std::size_t>(n));
        }
        c.head = in.substr(0, in.find("\r\n\r\n") + 2);
        const auto space = c.head.find(' ');
        const std::string target = c.head.substr(space + 1, c.head.find(' ', space + 1) - space - 1);
        c.path = target.substr(0, target.find('?'));
        const std::string stream_head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: "
            "close\r\n\r\n";

        if (c.path == "/hold" || c.path == "/early") {
            const std::size_t at = record(c);  // the request is in; the client may cancel now
            const bool timed_out = !closed_by_peer(fd);
            std::lock_guard lock(mutex_);
            connections_[at].timed_out = timed_out;
            return;
        }
        if (c.path == "/ack") {
            const int n = std::atoi(target.c_str() + target.find("n=") + 2);
            send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            std::lock_guard lock(mutex_);
            acked_ = std::max(acked_, n);
            changed_.notify_all();
        } else if (c.path == "/events") {
            send_all(fd, stream_head);
            for (int n = 1; n <= 3; ++n) {
                send_all(fd, "data: " + std::to_string(n) + "\n\n");
                if (n == 3) break;
                std::unique_lock lock(mutex_);
                if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return acked_ >= n; })) ++ack_timeouts_;
            }
        } else if (c.path == "/trickle") {
            send_all(fd, stream_head);
            c.timed_out = true;
            for (int i = 0; i < 100; ++i) {
                if (!send_all(fd, "data: tick\n\n")) {
                    c.timed_out = false;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else {
            send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        record(std::move(c));
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> handlers_;  // the acceptor's own until it ends
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Connection> connections_;
    int acked_ = 0;
    int ack_timeouts_ = 0;
};

}  // namespace shell_test
