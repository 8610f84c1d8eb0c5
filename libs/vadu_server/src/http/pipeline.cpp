/*
 * Carries a request from its parsed header to a body value or an error answer, without touching a
 * socket. prepare_routing() settles the target, the preflight and the path to match, and
 * bearer_refusal() guards the REST scope. BodyStage then lends its fixed buffer to the parser in a
 * loop of prepare(), a read and take(), and finish() turns the collected bytes into the route's
 * body.
 */
#include "http/pipeline.hpp"

#include "http/cors.hpp"
#include "http/uri.hpp"

namespace vadu_server::http {

namespace bh = boost::beast::http;

namespace {

ContentCoding request_coding(const bh::fields& headers) {
    const auto v = field_value(headers, bh::field::content_encoding);
    return v ? content_coding_of(*v) : ContentCoding::Identity;
}

}  // namespace

std::optional<std::string_view> field_value(const bh::fields& fields, bh::field name) {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

bool body_follows(const RequestParser& parser) {
    // A chunked body announces no length, so it counts as following until the parser is done; a
    // Content-Length of 0 counts as no body.
    return !parser.is_done() && (parser.chunked() || (parser.content_length() && *parser.content_length() > 0));
}

void configure_request_parser(RequestParser& parser) {
    parser.body_limit(boost::none);  // the routes enforce their own limits
    parser.header_limit(REQUEST_HEADER_LIMIT);
}

std::optional<Response> prepare_routing(RequestHeader& request, std::string& decoded, std::string_view& path) {
    // The usual target is normal already and its path decodes to itself: nothing is copied.
    std::string_view target(request.target().data(), request.target().size());
    if (!is_normal_target(target)) {
        const std::string normalized = normalize_target(target);
        if (normalized != target) {
            request.target(normalized);
            // Setting the target replaces the text the old view pointed into, so the view is taken
            // again.
            target = std::string_view(request.target().data(), request.target().size());
        }
    }
    const bh::fields& headers = request;
    // Answered ahead of the bearer check, as browsers send preflights without credentials; `path`
    // is left unset in that case.
    if (auto preflight = cors_preflight(request.method(), headers)) return std::move(*preflight);

    path = split_target(target).path;
    if (!decodes_to_itself(path)) {
        decoded = decode_path_for_matching(path);
        path = decoded;
    }
    return std::nullopt;
}

// The bearer check in front of every request that enters the REST scope: none passes the request
// on to the route table, otherwise the 401 answer and no route runs. No token: nothing to check.
std::optional<Response> bearer_refusal(const bh::fields& headers, const AuthToken* token) {
    if (token && !bearer_check(field_value(headers, bh::field::authorization), *token)) return unauthorized();
    return std::nullopt;
}

// collector_ is built from the stage's own copy of the rules, which needs rules_ to be declared
// before it.
BodyStage::BodyStage(const BodyRules& rules, const RequestParser& parser)
    : rules_(rules),
      declared_length_(parser.content_length() ? std::optional<std::uint64_t>(*parser.content_length()) : std::nullopt),
      collector_(rules_, request_coding(parser.get().base())) {}

std::optional<BodyOutcome> BodyStage::refusal() const {
    if (!declared_length_) return std::nullopt;
    auto too_large = check_declared_length(rules_, *declared_length_);
    if (!too_large) return std::nullopt;
    return BodyOutcome{std::move(*too_large), true};
}

void BodyStage::prepare(RequestParser& parser) {
    // The parser moves data and size on as it writes, so both are reset before each read.
    parser.get().body().data = chunk_.data();
    parser.get().body().size = chunk_.size();
}

std::optional<BodyOutcome> BodyStage::take(RequestParser& parser, boost::beast::error_code ec) {
    if (ec == bh::error::need_buffer) ec = {};  // the buffer is full: the bytes are taken below
    // size is now the room left: with 16000 of the 16384 bytes still free, 384 have arrived. They
    // are fed before ec is looked at, so a refusal by the collector wins over a read error.
    const std::size_t got = chunk_.size() - parser.get().body().size;
    if (got > 0) {
        if (auto e = collector_.feed({reinterpret_cast<const std::uint8_t*>(chunk_.data()), got})) {
            return BodyOutcome{std::move(*e), true};
        }
    }
    if (ec) return BodyOutcome{collector_.broken(ec.message()), true};
    return std::nullopt;
}

BodyOutcome BodyStage::finish(const RequestParser& parser) {
    // end_connection stays false in this method: the whole body has been read, so the connection
    // can carry another request.
    if (auto e = collector_.finish()) return BodyOutcome{std::move(*e)};
    const bh::fields& headers = parser.get().base();
    auto body = read_body(rules_, field_value(headers, bh::field::content_type), collector_.decoded());
    if (!body) return BodyOutcome{std::move(body.error())};
    return BodyOutcome{std::move(*body)};
}

Response malformed_request() { return make_response(Status::bad_request); }

Response request_timed_out() {
    Response res = make_response(Status::request_timeout);
    res.keep_alive(false);
    return res;
}

void feed_parser(RequestParser& parser, std::string_view& request, boost::beast::error_code& ec) {
    if (request.empty()) {
        parser.put_eof(ec);
        return;
    }
    const std::size_t used = parser.put(boost::asio::buffer(request.data(), request.size()), ec);
    request.remove_prefix(used);
    if (ec == bh::error::need_more) {
        ec = {};
        // Without the end of input here, the loop in run_pipeline would offer the same bytes again
        // and again.
        if (used == 0) parser.put_eof(ec);  // what is left cannot complete the next part
    }
}

}  // namespace vadu_server::http
