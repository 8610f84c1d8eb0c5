#pragma once
// A small blocking HTTP/1.1 client for the server tests, and the in-process servers they use.
//
// Every read has a time limit (SO_RCVTIMEO), so a server that hangs fails the test instead of
// hanging it. Only loopback addresses are ever used.

#include <ostream>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "api/app.hpp"  // ServerOptions::customize changes the App
#include "vadu_server/http/server.hpp"

namespace http_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using asio::ip::tcp;

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Reply {
    unsigned status = 0;
    Headers headers;  // names in lower case, in order
    std::string body;

    std::optional<std::string> header(std::string_view name) const {
        const std::string key = lower(name);
        for (const auto& [k, v] : headers) {
            if (k == key) return v;
        }
        return std::nullopt;
    }
    bool has(std::string_view name) const { return header(name).has_value(); }
};

class Connection {
public:
    explicit Connection(std::uint16_t port, const char* host = "127.0.0.1") : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address(host), port));
        timeval tv{10, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        socket_.set_option(tcp::no_delay(true));
    }

    // One request on this connection (Host and Content-Length are added).
    Reply send(std::string_view method, std::string_view target, const Headers& headers = {}, std::string body = {}) {
        bh::request<bh::string_body> req;
        req.method_string(method);
        req.target(target);
        req.version(11);
        req.set(bh::field::host, "127.0.0.1");
        for (const auto& [k, v] : headers) req.insert(k, v);
        req.body() = std::move(body);
        if (!req.body().empty() || method == "PUT" || method == "POST") req.prepare_payload();
        // A server may answer before it has read the whole body and stop reading: the answer
        // is then read although the write broke off.
        beast::error_code ec;
        bh::write(socket_, req, ec);
        return read_reply();
    }

    void send_raw(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

    Reply read_reply() {
        bh::response_parser<bh::string_body> parser;
        parser.body_limit(boost::none);
        parser.skip(false);
        bh::read(socket_, buffer_, parser);
        return to_reply(parser.get());
    }

    // The bytes the server sends until it closes the connection (or the time limit).
    std::string read_to_close() {
        std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        buffer_.consume(buffer_.size());
        char chunk[4096];
        for (;;) {
            beast::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
            out.append(chunk, n);
            if (ec) break;
        }
        return out;
    }

    // True when the server has closed the connection (a read gives EOF).
    bool closed_by_server() {
        if (buffer_.size() > 0) return false;
        char c;
        beast::error_code ec;
        socket_.read_some(asio::buffer(&c, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    tcp::socket& socket() { return socket_; }

private:
    static Reply to_reply(const bh::response<bh::string_body>& res) {
        Reply r;
        r.status = res.result_int();
        for (const auto& f : res) r.headers.emplace_back(lower(std::string(f.name_string())), std::string(f.value()));
        r.body = res.body();
        return r;
    }

    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

inline Reply request(std::uint16_t port, std::string_view method, std::string_view target, const Headers& headers = {},
                     std::string body = {}) {
    Connection c(port);
    return c.send(method, target, headers, std::move(body));
}

// An in-process server. Destroying it stops it: its connections, bus handlers and agents end
// and its workers wind down.
struct TestServer {
    std::unique_ptr<vadu_server::http::Server> server;
    std::uint16_t port = 0;
    vadu_server::http::SharedAuthToken token;
    std::string token_text;

    Headers auth(Headers more = {}) const {
        more.emplace_back("Authorization", "Bearer " + token_text);
        return more;
    }
    Reply get(std::string_view target, Headers headers = {}) const {
        return request(port, "GET", target, auth(std::move(headers)));
    }
};

inline std::unique_ptr<TestServer> start_test_server(vadu_server::http::SharedAuthToken token,
                                                     vadu_server::http::ServerOptions options = {}) {
    if (options.workers == 0) options.workers = 2;
    auto started = vadu_server::http::server_start("127.0.0.1", 0, token, std::move(options));
    if (!started) return nullptr;
    auto s = std::make_unique<TestServer>();
    s->server = std::move(started->server);
    s->port = started->address.port();
    s->token = token;
    if (token) s->token_text = token->to_base64();
    return s;
}

// The servers that the tests of one binary share, started on first use and stopped after the
// binary's last test.
class SharedServers : public ::testing::Environment {
public:
    static SharedServers& instance();

    const TestServer& guarded() {
        if (!guarded_) guarded_ = start_test_server(vadu_server::http::random_auth_token());
        return *guarded_;
    }
    const TestServer& open() {
        if (!open_) open_ = start_test_server(nullptr);
        return *open_;
    }

    void TearDown() override {
        guarded_.reset();
        open_.reset();
    }

private:
    std::unique_ptr<TestServer> guarded_;
    std::unique_ptr<TestServer> open_;
};

// Registered before main, so that its TearDown runs after the last test.
inline SharedServers* const shared_servers =
    static_cast<SharedServers*>(::testing::AddGlobalTestEnvironment(new SharedServers));
inline SharedServers& SharedServers::instance() { return *shared_servers; }

// The server with a token, shared by the tests of one binary.
inline const TestServer& guarded_server() { return SharedServers::instance().guarded(); }

// A server started without a token.
inline const TestServer& open_server() { return SharedServers::instance().open(); }

// Percent-encodes every byte outside the unreserved set (for serial port paths in URLs).
inline std::string encode_segment(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The route prefix of the serial road to a simulator's pty, at 300 baud. A pty keeps no line
// speed, so the rate only sets the reply window: at 300 baud it is the request's wire time and
// 55 ms, which outlasts the stalls of a loaded machine that 9600 baud's 20 ms does not.
inline std::string serial_road(const std::string& pty) { return "/serial/" + encode_segment(pty + ":300"); }

}  // namespace http_test
