#pragma once
// A session per accepted connection, on its worker: requests read, routed and answered in turn
// until the connection ends (see server.hpp for the times a client has). The connection
// (connection.hpp) does the reading and writing, the pipeline (pipeline.hpp) the stages up to
// the route; the application carries out the routes.
//
// The application comes in as a type, `App`, with:
//   App::Routes                         the route table as the pipeline takes it (pipeline.hpp)
//   App::Context                        what a route sees of its request besides its call
//   app.auth_token()                    the bearer check's token; null: the scope is not guarded
//   app.context(executor, headers)      the context of one request
//   app.reply_at_once(call, context)    the answer when there is one at once, without the route:
//                                       std::optional<Reply>
//   app.run_route(call, context)        the route: runtime::awaitable<Reply>; a route that throws
//                                       is logged and answered 500
// and App::Routes::name(route), the route's name for the log.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/system/system_error.hpp>

#include "logging/log.hpp"
#include "runtime/asio.hpp"
#include "text/text.hpp"
#include "vadu_server/http/access_log.hpp"
#include "http/connection.hpp"
#include "http/cors.hpp"
#include "http/pipeline.hpp"
#include "http/reply.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

inline constexpr std::string_view SESSION_LOG_TARGET = "vadu_server";

template <class App>
class Session {
public:
    using Routes = typename App::Routes;
    using Call = RequestCall<Routes>;
    using Context = typename App::Context;

    Session(boost::asio::ip::tcp::socket socket, const App& app, AccessLog& access_log, Deadlines deadlines)
        : connection_(std::move(socket), deadlines), app_(app), access_log_(access_log) {}

    runtime::awaitable<void> run() {
        for (;;) {
            RequestParser parser;
            configure_request_parser(parser);
            if (!co_await connection_.read_header(parser)) break;
            if (!co_await serve(parser)) break;
        }
        co_await connection_.close();
    }

private:
    // One request; false when the connection is to end.
    runtime::awaitable<bool> serve(RequestParser& parser) {
        namespace bh = boost::beast::http;
        const auto started = std::chrono::steady_clock::now();
        auto& req = parser.get();
        connection_.keep_alive(req.keep_alive());
        const bool expect_continue = [&] {
            const auto v = field_value(req.base(), bh::field::expect);
            return v && text::ascii_iequals(*v, "100-continue");
        }();

        Reply reply;
        auto head = route_request<Routes>(req.base(), app_.auth_token());
        const std::string_view target(req.target().data(), req.target().size());  // normalised
        if (auto* answer = std::get_if<Response>(&head)) {
            if (body_follows(parser)) {
                if (expect_continue) {
                    connection_.keep_alive(false);  // the client waits for our word
                    connection_.leave_body_unread();
                } else if (!co_await connection_.drain(parser)) {
                    *answer = request_timed_out();
                }
            }
            reply = std::move(*answer);
        } else {
            auto& routed = std::get<Routed<Routes>>(head);
            std::optional<Call> call;
            if (routed.body.shape == BodyShape::None) {
                bool in_time = true;
                if (body_follows(parser)) {
                    if (expect_continue) co_await connection_.send_continue(req.version());
                    in_time = co_await connection_.drain(parser);
                }
                if (in_time) call = call_without_body(std::move(routed));
                else reply = request_timed_out();
            } else {
                BodyOutcome body = co_await connection_.read_body(parser, routed.body, expect_continue);
                if (body.end_connection) {
                    connection_.keep_alive(false);
                    if (!parser.is_done()) connection_.leave_body_unread();
                }
                if (auto* r = std::get_if<Response>(&body.result)) reply = std::move(*r);
                else call = call_with_body(std::move(routed), std::get<BodyValue>(std::move(body.result)));
            }
            if (call) {
                auto executor = co_await boost::asio::this_coro::executor;
                Context ctx = app_.context(executor, req.base());
                std::optional<Reply> now = app_.reply_at_once(*call, ctx);
                if (now) {
                    reply = std::move(*now);
                } else {
                    auto racing = connection_.race_client(guarded(*call, ctx));
                    auto result = co_await std::move(racing);
                    if (result) reply = std::move(*result);
                }
            }
        }

        AccessRecord record;

        bool go_on = false;
        if (connection_.client_gone()) {
            // The route was dropped when the client went away: nothing is sent; the line
            // records the request with the status nginx-style logs use for it.
            record.status = 499;
        } else if (auto* res = std::get_if<Response>(&reply)) {
            cors_decorate(req.base(), res->base());
            res->version(req.version());
            res->keep_alive(connection_.keep_alive());
            record.status = res->result_int();
            record.body_bytes = res->body().size();
            const boost::beast::error_code ec = co_await connection_.write_response(*res);
            go_on = !ec && connection_.keep_alive();
        } else if (auto* stream = std::get_if<StreamReply>(&reply)) {
            cors_decorate(req.base(), stream->head);
            stream->head.version(req.version());
            record.status = stream->head.result_int();
            go_on = co_await connection_.write_stream(*stream, record.body_bytes) && connection_.keep_alive();
        } else {
            auto& upgrade = std::get<UpgradeReply>(reply);
            record.status = upgrade.status;
            log_request(record, req, target, started);
            // The call's by-value arguments are built outside the co_await (g++ 12 destroys
            // such temporaries twice when they live across the suspension).
            RequestHeader head_copy = req.base();
            auto handing = connection_.hand_over(upgrade, std::move(head_copy));
            co_await std::move(handing);
            co_return false;
        }
        log_request(record, req, target, started);
        co_return go_on;
    }

    // The access log line of a request whose answer `record` holds (status and body size).
    void log_request(AccessRecord& record, const RequestParser::value_type& req, std::string_view target,
                     std::chrono::steady_clock::time_point started) {
        namespace bh = boost::beast::http;
        if (!logging::log_enabled(logging::Level::Info)) return;
        record.peer = connection_.peer();
        record.method = req.method_string();
        record.target = target;
        record.version = req.version();
        record.referer = field_value(req.base(), bh::field::referer);
        record.user_agent = field_value(req.base(), bh::field::user_agent);
        record.elapsed = std::chrono::steady_clock::now() - started;
        access_log_.write(record);
    }

    // A route that fails by throwing is a broken invariant of ours, never the client's doing:
    // it is logged and answered 500, and the server goes on.
    runtime::awaitable<Reply> guarded(Call& call, Context& ctx) {
        std::string what;
        try {
            co_return co_await app_.run_route(call, ctx);
        } catch (const boost::system::system_error& e) {
            if (e.code() == boost::asio::error::operation_aborted) throw;  // dropped: the client has gone
            what = e.what();
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
        logging::logf(logging::Level::Error, SESSION_LOG_TARGET, "Route {} failed: {}", Routes::name(call.route), what);
        co_return Reply{plain_text(Status::internal_server_error, "Internal Server Error")};
    }

    Connection connection_;
    const App& app_;
    AccessLog& access_log_;
};

// Serves the connection from its first byte to its end; the server's stop cancels it.
template <class App>
runtime::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, const App& app, AccessLog& access_log,
                                          Deadlines deadlines) {
    Session<App> session(std::move(socket), app, access_log, deadlines);
    // clang-tidy 14 takes a co_await in a function template for a use of its parameters.
    co_await session.run();  // NOLINT(bugprone-use-after-move)
}

}  // namespace vadu_server::http
