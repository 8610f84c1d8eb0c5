// Plugin "http": the pages' HTTP/1.1 requests to the local server, made here on the shell
// runtime (one connection per request, closed at its end). The access check has bounded the URL
// to http on 127.0.0.1 or localhost; the connection goes only to a loopback address.
//
//   fetch {rid, method, url, headers: [[name, value]...], body: text|null}
//     answered with the head {status, statusText, url, headers} once it is in; the body then
//     streams as "http:body" events of that rid, each chunk as it arrives (server-sent events
//     one by one): {rid, chunk: base64}..., then {rid, done: true} or one {rid, error}.
//   fetch_cancel {rid} -> null: ends the request; no event of that rid follows.
// Redirects are not followed (a 3xx head is the answer). The headers that the connection owns
// (Host, Content-Length, Transfer-Encoding, Connection and the like) are the client's own;
// a page's copies of them are dropped.

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <map>
#include <mutex>

#include "common.hpp"
#include "desktop_shell/plugins.hpp"
#include "logging/log.hpp"
#include "text/base64.hpp"
#include "desktop_context/url.hpp"

namespace desktop_shell {
namespace {

namespace asio = runtime::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using desktop_app::Invoke;

// Carries out a page's HTTP request on a socket of its own and reports back in two stages, the
// head through the call's resolver and the body through window events. The handler checks the
// arguments with prepare, enters a Fetch in the shared table and starts run_fetch on that
// request's strand. The table lets a later fetch_cancel find the request by window label and id.
// Cancelling sets a flag and closes the socket on the strand; run_fetch looks at the flag after
// each wait and then ends without a word. It takes its entry out of the table before it returns,
// which frees the id.
constexpr std::string_view kHttpPluginLog = "vadu_studio_lib::plugins::http";

// One request with its identity, the places its answers go and its connection. It is held by
// shared pointers in the table, the coroutine and a posted close, so the socket lives until the
// last of them lets go.
struct Fetch {
    using Strand = asio::strand<asio::io_context::executor_type>;
    Fetch(std::string label, std::uint64_t rid, desktop_app::Window window, desktop_app::InvokeResolver head)
        : label(std::move(label)),
          rid(rid),
          window(std::move(window)),
          head(std::move(head)),
          strand(asio::make_strand(desktop_app::shell_runtime())),
          socket(strand) {}

    std::string label;
    std::uint64_t rid;
    desktop_app::Window window;
    desktop_app::InvokeResolver head;
    // Must be declared before the socket: members are initialised in declaration order, and the
    // socket is built on this strand.
    Strand strand;
    tcp::socket socket;
    // Atomic because the handler of fetch_cancel sets it while the coroutine reads it on the
    // strand. It is never set back.
    std::atomic<bool> cancelled{false};

    // Adds the request id, so callers pass just the payload, and drops the event once the request
    // is cancelled.
    void event(nlohmann::json body) {
        if (cancelled) return;
        body["rid"] = rid;
        window.emit("http:body", std::move(body));
    }
};

// The running requests by window and request id.
class Requests {
public:
    bool add(const std::shared_ptr<Fetch>& fetch) {
        std::lock_guard lock(mutex_);
        // emplace leaves an existing entry alone and reports false, so a second request with a
        // running id is refused. The label is part of the key: two windows can both use id 1.
        return running_.emplace(std::pair(fetch->label, fetch->rid), fetch).second;
    }
    void remove(const Fetch& fetch) {
        std::lock_guard lock(mutex_);
        auto it = running_.find({fetch.label, fetch.rid});
        // The pointer comparison protects a successor. If request 7 is cancelled and the page
        // starts a new 7 at once, the old coroutine still comes here when it ends and must not
        // erase the new entry.
        if (it != running_.end() && it->second.get() == &fetch) running_.erase(it);
    }
    void cancel(const std::string& label, std::uint64_t rid) {
        // The entry is moved out under the lock, and the rest runs without it, so the resolver is
        // not called while the mutex is held. An unknown id is no error, as the request may just
        // have ended.
        std::shared_ptr<Fetch> fetch;
        {
            std::lock_guard lock(mutex_);
            auto it = running_.find({label, rid});
            if (it == running_.end()) return;
            fetch = std::move(it->second);
            running_.erase(it);
        }
        // Set before the close is posted: closing wakes the coroutine with an error, and it must
        // find the flag to stay silent.
        fetch->cancelled = true;
        // The coroutine uses the socket on the strand, so the close is posted there instead of
        // being done from this thread. Errors are ignored because the socket may not be open yet.
        asio::post(fetch->strand, [fetch] {
            beast::error_code ignored;
            fetch->socket.shutdown(tcp::socket::shutdown_both, ignored);
            fetch->socket.close(ignored);
        });
        // After a cancel run_fetch no longer answers the head, so a page still waiting for it gets
        // its answer here.
        fetch->head.reject("the request was cancelled");
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<Fetch>> running_;
};

// Accepts the characters that HTTP allows in a method or header name: visible ASCII without
// separators, at least one. "X-Id" passes; "X Id", "X:Id" and an empty text do not.
bool token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A line break in a value would end the header line early and turn the remainder into another
// header. An empty value is allowed.
bool field_value(std::string_view text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

bool owned_by_connection(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kOwned{"host",       "content-length", "transfer-encoding",
                                                            "connection", "keep-alive",     "upgrade",
                                                            "te",         "trailer",        "expect"};
    std::string lower(name);
    // Header names ignore case, so "Host" and "HOST" must both match. The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto owned : kOwned) {
        if (lower == owned) return true;
    }
    return lower.starts_with("proxy-");
}

// The parsed URL travels with the request because run_fetch still needs its host and port for
// connecting and its text for the head.
struct Prepared {
    desktop_context::Url url;
    http::request<http::string_body> request;
};

// Builds the complete request from the arguments. It runs before anything is registered, so an
// error leaves nothing to undo.
errors::Result<Prepared, std::string> prepare(const Invoke& call) {
    auto method = plugins::arg<std::string>(call, "fetch", "method");
    auto url_text = plugins::arg<std::string>(call, "fetch", "url");
    auto headers = plugins::arg<nlohmann::json>(call, "fetch", "headers", true);
    auto body = plugins::arg<std::string>(call, "fetch", "body", true);
    if (!method) return errors::err(method.error());
    if (!url_text) return errors::err(url_text.error());
    if (!headers) return errors::err(headers.error());
    if (!body) return errors::err(body.error());
    if (!token(**method)) return errors::err(plugins::invalid_args("method", "fetch", "not an HTTP method"));
    auto url = desktop_context::parse_url(**url_text);
    if (!url || url->scheme != "http" || !url->hierarchical || url->host.empty()) {
        return errors::err("the URL " + **url_text + " is no http URL");
    }

    Prepared out{*url, {}};
    auto& req = out.request;
    req.version(11);
    const auto verb = http::string_to_verb(**method);
    // A method that Beast has no constant for is sent as the page wrote it.
    if (verb != http::verb::unknown) req.method(verb);
    else req.method_string(**method);
    // Path "/a" with query "x=1" gives the target "/a?x=1"; an empty path becomes "/", since a
    // request line needs a target.
    std::string target = url->path.empty() ? "/" : url->path;
    if (url->query) target += "?" + *url->query;
    req.target(target);
    const std::string host = url->port ? url->host + ":" + std::to_string(*url->port) : url->host;
    req.set(http::field::host, host);
    if (*headers) {
        const auto bad = plugins::invalid_args("headers", "fetch", "expected a list of [name, value] texts");
        if (!(*headers)->is_array()) return errors::err(bad);
        for (const auto& pair : **headers) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
                return errors::err(bad);
            }
            const auto name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
            if (!token(name) || !field_value(value)) {
                return errors::err(plugins::invalid_args("headers", "fetch", "the header `" + name + "` is not valid"));
            }
            // insert keeps repeated names as separate fields, where set would leave only the last.
            // The validity check comes first, so a malformed header is refused even if its name is
            // one that would be dropped.
            if (!owned_by_connection(name)) req.insert(name, value);
        }
    }
    // HTTP/1.1 keeps a connection open by default; this asks the server to close it after the
    // response.
    req.set(http::field::connection, "close");
    if (*body) req.body() = std::move(**body);
    // Must follow the body, whose size it measures for Content-Length. A POST or PUT without a
    // body is included so that it states a length of 0; a GET without one carries no length.
    if (*body || verb == http::verb::post || verb == http::verb::put) req.prepare_payload();
    return out;
}

// Runs one request on its strand.
runtime::awaitable<void> run_fetch(std::shared_ptr<Fetch> fetch, std::shared_ptr<Requests> requests,
                                   Prepared prepared) {
    // Picks the way an error reaches the page: before the head is answered it rejects the call,
    // afterwards it becomes an error event. A cancelled request reports nothing.
    const auto fail = [&fetch](bool head_answered, const std::string& text) {
        if (fetch->cancelled) return;
        if (head_answered) fetch->event({{"error", text}});
        else fetch->head.reject(text);
    };
    // Makes each step return its error as a value. Thrown errors would leave the coroutine and end
    // in the spawn handler, which only logs them, and the page would not get the step's text.
    auto as_tuple = asio::as_tuple(asio::use_awaitable);

    tcp::resolver resolver(fetch->strand);
    const std::string port = std::to_string(prepared.url.port.value_or(80));
    auto resolving = resolver.async_resolve(prepared.url.host, port, as_tuple);
    auto [resolve_error, endpoints] = co_await std::move(resolving);
    // A cancel that came while a step waited ends the request there (the connection closes with
    // the request's last owner): the connect below would otherwise open anew the socket that
    // the cancel closed, and the request would go on unseen.
    if (fetch->cancelled) co_return requests->remove(*fetch);
    if (resolve_error) {
        fail(false, "Failed to resolve " + prepared.url.host + ": " + resolve_error.message());
        co_return requests->remove(*fetch);
    }
    // Only this machine: a name that resolves elsewhere is not followed.
    std::vector<tcp::endpoint> loopback;
    for (const auto& entry : endpoints) {
        if (entry.endpoint().address().is_loopback()) loopback.push_back(entry.endpoint());
    }
    if (loopback.empty()) {
        fail(false, prepared.url.host + " is not an address of this machine");
        co_return requests->remove(*fetch);
    }
    auto connecting = asio::async_connect(fetch->socket, loopback, as_tuple);
    auto [connect_error, connected] = co_await std::move(connecting);
    (void)connected;
    if (fetch->cancelled) co_return requests->remove(*fetch);
    if (connect_error) {
        fail(false, "Failed to connect to " + prepared.url.host + ":" + port + ": " + connect_error.message());
        co_return requests->remove(*fetch);
    }
    // The write refers to the request without copying it; as a parameter of the coroutine it stays
    // alive across the wait.
    auto writing = http::async_write(fetch->socket, prepared.request, as_tuple);
    auto [write_error, written] = co_await std::move(writing);
    (void)written;
    if (fetch->cancelled) co_return requests->remove(*fetch);
    if (write_error) {
        fail(false, "Failed to send the request: " + write_error.message());
        co_return requests->remove(*fetch);
    }

    // The same buffer has to serve the head and the body: reading the head may already take in the
    // first body bytes, and they wait here for the loop below.
    beast::flat_buffer buffer;
    // This body type writes into memory supplied by the loop, so a long response is passed on
    // piece by piece and not collected.
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(64 * 1024);
    // Lifts Beast's default limit, which would break off a long download or an event stream that
    // stays open.
    parser.body_limit(boost::none);
    // The answer to HEAD may state a length although no body follows. Without this the parser
    // would wait for those bytes; with it the loop is skipped and "done" comes straight after the
    // head.
    if (prepared.request.method() == http::verb::head) parser.skip(true);
    auto reading_head = http::async_read_header(fetch->socket, buffer, parser, as_tuple);
    auto [head_error, head_size] = co_await std::move(reading_head);
    (void)head_size;
    if (fetch->cancelled) co_return requests->remove(*fetch);
    if (head_error) {
        fail(false, "Failed to read the response: " + head_error.message());
        co_return requests->remove(*fetch);
    }
    const auto& response = parser.get();
    // Made an array explicitly, as a default JSON value would be null for a response without
    // headers. Pairs keep repeated names such as Set-Cookie apart, which an object could not.
    nlohmann::json head_headers = nlohmann::json::array();
    for (const auto& field : response) {
        head_headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    if (!fetch->cancelled) {
        fetch->head.resolve({{"status", response.result_int()},
                             {"statusText", std::string(response.reason())},
                             {"url", prepared.url.text()},
                             {"headers", std::move(head_headers)}});
    }

    std::vector<char> chunk(64 * 1024);
    while (!parser.is_done()) {
        // Set anew in each round because the parser changes both while filling the chunk;
        // afterwards size is the room left over. If 65000 of the 65536 bytes are left, 536 have
        // arrived.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto reading = http::async_read_some(fetch->socket, buffer, parser, as_tuple);
        auto [read_error, read] = co_await std::move(reading);
        (void)read;
        // This code says that the chunk is full, not that reading failed. The next round offers
        // the memory again.
        if (read_error == http::error::need_buffer) read_error = {};
        if (fetch->cancelled) co_return requests->remove(*fetch);
        const std::size_t got = chunk.size() - parser.get().body().size;
        // A read may yield no body bytes, for instance when it only took in chunk framing, and
        // then no event is sent. Bytes that came along with an error go out before the error does.
        if (got > 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
            fetch->event({{"chunk", text::base64_encode({bytes, got})}});
        }
        if (read_error) {
            fail(true, "Failed to read the response body: " + read_error.message());
            co_return requests->remove(*fetch);
        }
    }
    // Reached only when the parser has seen the whole body, so a page gets either this or an error
    // event as the last one.
    fetch->event({{"done", true}});
    beast::error_code ignored;
    fetch->socket.shutdown(tcp::socket::shutdown_both, ignored);
    requests->remove(*fetch);
}

}  // namespace

// The table is shared by the handler and the running coroutines, so it lasts as long as either
// needs it.
desktop_app::Plugin http_plugin() {
    auto requests = std::make_shared<Requests>();
    return {"http", {}, [requests](Invoke& call) {
                auto command = plugins::command_of(call, "http");
                if (!command || (*command != "fetch" && *command != "fetch_cancel")) return false;
                auto rid = plugins::arg<std::uint64_t>(call, *command, "rid");
                if (!rid) return call.resolver.reject(rid.error()), true;
                if (*command == "fetch_cancel") {
                    // The label is taken from the call, so a window can cancel only its own
                    // requests. The answer is null whether or not the id was found.
                    requests->cancel(call.window_label, **rid);
                    call.resolver.resolve(nullptr);
                    return true;
                }
                auto window = call.app.get_window(call.window_label);
                auto prepared = prepare(call);
                if (!prepared) return call.resolver.reject(prepared.error()), true;
                if (!window) return call.resolver.reject("the window `" + call.window_label + "` has gone"), true;
                auto fetch = std::make_shared<Fetch>(call.window_label, **rid, *window, call.resolver);
                // Registered before the coroutine starts. The other way round, a quick request
                // could remove itself before being added, and its entry would then stay and block
                // the id.
                if (!requests->add(fetch)) {
                    call.resolver.reject("the request id " + std::to_string(**rid) + " is in use");
                    return true;
                }
                // Copied out first because function arguments are evaluated in no fixed order, and
                // fetch is moved from in the next call.
                auto strand = fetch->strand;
                asio::co_spawn(strand, run_fetch(std::move(fetch), requests, std::move(*prepared)),
                               [](std::exception_ptr failure) {
                                   // No exception means that the coroutine ran to its end; network
                                   // errors were already reported to the page by then.
                                   if (!failure) return;
                                   try {
                                       std::rethrow_exception(failure);
                                   } catch (const std::exception& e) {
                                       logging::log(logging::Level::Error, kHttpPluginLog,
                                                    std::string("A request failed: ") + e.what());
                                   }
                               });
                return true;
            }};
}

}  // namespace desktop_shell
