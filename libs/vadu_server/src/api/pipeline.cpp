/*
 * Carries one request from its parsed header to a RouteCall, or to the Response that ends it
 * early. route_request picks the row and reads the path values; a route with a body then goes
 * through BodyStage, which passes the bytes of each read to a collector and finally reads the
 * collected body by the route's rules. run_pipeline drives both stages from memory.
 */
#include "api/pipeline.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "http/cors.hpp"
#include "api/routes.hpp"
#include "http/uri.hpp"

namespace vadu_server::http {

namespace bh = boost::beast::http;

namespace {

// The view points into the fields' own storage, so it holds only while they stay unchanged. A
// field sent with an empty value gives an empty view, not nullopt; of repeated fields the first is
// taken.
std::optional<std::string_view> header(const bh::fields& f, bh::field name) {
    const auto it = f.find(name);
    if (it == f.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

ContentCoding request_coding(const bh::fields& headers) {
    const auto v = header(headers, bh::field::content_encoding);
    return v ? content_coding_of(*v) : ContentCoding::Identity;
}

std::variant<Response, Routed> routed_or_404(const RouteMatch& m) {
    auto values = extract_path_values(m);
    // A matched row is final: when one of its values does not parse, no later row is tried.
    if (!values) return plain_text(Status::not_found, std::move(values.error()));
    return Routed{m.route, std::move(*values), route_row(m.route).body};
}

// The bearer check in front of every request that enters the REST scope: none passes the request
// on to the route table, otherwise the 401 answer and no route runs. No token: nothing to check.
std::optional<Response> auth_token_extractor(const bh::fields& headers, const AuthToken* token) {
    if (token && !bearer_check(header(headers, bh::field::authorization), *token)) return unauthorized();
    return std::nullopt;
}

}  // namespace

void configure_request_parser(RequestParser& parser) {
    // Beast's default limit for request bodies, 1 MB, would otherwise cut off a route that allows
    // more.
    parser.body_limit(boost::none);  // the routes enforce their own limits
    parser.header_limit(REQUEST_HEADER_LIMIT);
}

std::variant<Response, Routed> route_request(RequestHeader& request, const AuthToken* token) {
    // The usual target is normal already and its path decodes to itself: nothing is copied.
    std::string normalized;
    std::string_view target(request.target().data(), request.target().size());
    if (!is_normal_target(target)) {
        normalized = normalize_target(target);
        // The comparison has to come first, as setting the target may release the text that
        // `target` still views. After this block `target` views `normalized`, which lives until
        // the function returns.
        if (normalized != target) request.target(normalized);
        target = normalized;
    }
    const bh::fields& headers = request;
    // Answered ahead of the token check because browsers send a preflight without credentials.
    if (auto preflight = cors_preflight(request.method(), headers)) return std::move(*preflight);

    // Declared at this level because `path` and the captures of a match may view it; routed_or_404
    // reads them into values before it goes.
    std::string decoded;
    std::string_view path = split_target(target).path;
    if (!decodes_to_itself(path)) {
        decoded = decode_path_for_matching(path);
        path = decoded;
    }
    if (auto m = match_top_level(request.method(), path)) return routed_or_404(*m);

    // Checked before the scope is matched, so with a token configured an unknown path without
    // valid credentials gets 401, not 404.
    if (auto refused = auth_token_extractor(headers, token)) return std::move(*refused);

    auto m = match_scope(request.method(), path);
    if (!m) return no_route();
    return routed_or_404(*m);
}

RouteCall call_without_body(Routed routed) { return RouteCall{routed.route, std::move(routed.values), {}}; }

// collector_ is built from routed_, so routed_ must stay declared before it: members are
// initialised in declaration order. The parser must already hold the whole header, from which the
// length and the coding are read.
BodyStage::BodyStage(Routed routed, const RequestParser& parser)
    : routed_(std::move(routed)),
      declared_length_(parser.content_length() ? std::optional<std::uint64_t>(*parser.content_length()) : std::nullopt),
      collector_(routed_.body, request_coding(parser.get().base())) {}

std::optional<BodyOutcome> BodyStage::refusal() const {
    // A chunked body declares no length and passes here; feed can still refuse it as its bytes
    // come in.
    if (!declared_length_) return std::nullopt;
    auto too_large = check_declared_length(routed_.body, *declared_length_);
    if (!too_large) return std::nullopt;
    return BodyOutcome{std::move(*too_large), true};
}

void BodyStage::prepare(RequestParser& parser) {
    parser.get().body().data = chunk_.data();
    parser.get().body().size = chunk_.size();
}

std::optional<BodyOutcome> BodyStage::take(RequestParser& parser, boost::beast::error_code ec) {
    if (ec == bh::error::need_buffer) ec = {};  // the buffer is full: the bytes are taken below
    // The parser lowers body().size to the room left, so the difference is what arrived: 16384
    // offered and 16000 left makes 384 bytes. This holds only if prepare ran before the read.
    const std::size_t got = chunk_.size() - parser.get().body().size;
    if (got > 0) {
        // Fed before `ec` is looked at, so the collector's own refusal wins over a read that broke
        // off at the same time.
        if (auto e = collector_.feed({reinterpret_cast<const std::uint8_t*>(chunk_.data()), got})) {
            return BodyOutcome{std::move(*e), true};
        }
    }
    if (ec) return BodyOutcome{collector_.broken(ec.message()), true};
    return std::nullopt;
}

// May be called once only, since it moves routed_.values out. Its outcomes leave end_connection
// false because the body has been read to its end.
BodyOutcome BodyStage::finish(const RequestParser& parser) {
    if (auto e = collector_.finish()) return BodyOutcome{std::move(*e)};
    const bh::fields& headers = parser.get().base();
    auto body = read_body(routed_.body, header(headers, bh::field::content_type), collector_.decoded());
    if (!body) return BodyOutcome{std::move(body.error())};
    return BodyOutcome{RouteCall{routed_.route, std::move(routed_.values), std::move(*body)}};
}

Response malformed_request() { return make_response(Status::bad_request); }

std::optional<std::variant<Response, RouteCall>> run_pipeline(std::string_view request, const AuthToken* token) {
    RequestParser parser;
    configure_request_parser(parser);
    boost::beast::error_code ec;
    // Hands the parser the next bytes, or the end of the input once they are used up.
    auto put = [&] {
        if (request.empty()) {
            parser.put_eof(ec);
            return;
        }
        const std::size_t used = parser.put(boost::asio::buffer(request.data(), request.size()), ec);
        request.remove_prefix(used);
        // Needing more is normal progress, and take would report it as a broken body if it were
        // not cleared. Without the end of input below, a rest that the parser cannot use, such as
        // a chunk header cut short, would be offered again forever.
        if (ec == bh::error::need_more) {
            ec = {};
            if (used == 0) parser.put_eof(ec);  // what is left cannot complete the next part
        }
    };

    // The parser takes the header in one piece, once all of it is there.
    const std::size_t header_bytes = parser.put(boost::asio::buffer(request.data(), request.size()), ec);
    if (ec == bh::error::need_more) return std::nullopt;
    if (ec) return malformed_request();
    // The parser is not eager, so the put above stopped after the header and the body starts here.
    request.remove_prefix(header_bytes);
    auto head = route_request(parser.get().base(), token);
    if (auto* answer = std::get_if<Response>(&head)) return std::move(*answer);
    Routed routed = std::move(std::get<Routed>(head));
    if (routed.body.shape == BodyShape::None) return call_without_body(std::move(routed));

    BodyStage stage(std::move(routed), parser);
    if (auto refused = stage.refusal()) return std::move(refused->result);
    while (!parser.is_done()) {
        stage.prepare(parser);
        put();
        if (auto out = stage.take(parser, ec)) return std::move(out->result);
    }
    return stage.finish(parser).result;
}

}  // namespace vadu_server::http
