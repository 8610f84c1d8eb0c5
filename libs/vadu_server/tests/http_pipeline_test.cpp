// The request pipeline as a pure function: normalisation, route matching, path values,
// bearer check, cross-origin preflights and body reading, without sockets or a bus.

#include <ostream>

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/beast/http/write.hpp>

#include "text/base64.hpp"
#include "vadu_server/http/auth.hpp"
#include "http/body.hpp"
#include "http/cors.hpp"
#include "api/route_pipeline.hpp"
#include "api/route_match.hpp"
#include "api/routes.hpp"
#include "http/uri.hpp"
#include "http_cases.hpp"
#include "http_compress.hpp"

namespace {

using namespace vadu_server::http;
namespace bh = boost::beast::http;

// A fixed token, so a failing case repeats the same way. Byte i is i * 7 + 1, from 1 up to 218 at
// i = 31, so no value wraps and no two bytes are equal.
std::shared_ptr<const AuthToken> test_token() {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return new_auth_token(bytes);
}

bh::request<bh::string_body> make_request(bh::verb method, std::string target,
                                          std::vector<std::pair<bh::field, std::string>> headers = {},
                                          std::string body = {}) {
    bh::request<bh::string_body> req{method, target, 11};
    for (auto& [f, v] : headers) req.set(f, v);
    req.body() = std::move(body);
    // prepare_payload adds the Content-Length by which the reader finds the end of the body. A
    // request without a body goes out without one, even for PUT or POST.
    if (!req.body().empty()) req.prepare_payload();
    return req;
}

// The request's bytes through the pipeline, as the server would read them off a socket.
std::variant<Response, RouteCall> run(const bh::request<bh::string_body>& req, const AuthToken* token) {
    std::ostringstream bytes;
    bytes << req;
    auto out = run_pipeline(bytes.str(), token);
    if (!out) throw std::runtime_error("the pipeline saw no complete header");
    return std::move(*out);
}

TEST(HttpPipeline, NormalisesPaths) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/serial/", "/serial"},
        {"//api", "/api"},
        {"/api//", "/api"},
        {"///", "/"},
        {"/a//b///c/", "/a/b/c"},
        {"/serial/?x=1", "/serial?x=1"},
        {"//api?a=b//c", "/api?a=b//c"},
        {"", "/"},
        {"/api", "/api"},
        {"/a/b?x=//y/", "/a/b?x=//y/"},
        {"/?", "/?"},
        {"http://h/a//b", "/a/b"},
        {"http://h", "/"},
        {"*", "*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_target(c.in), c.out) << c.in;
        // `*` shows why both halves of the check are needed: normalising leaves it unchanged, yet
        // is_normal_target must answer false, because it does not start with a slash.
        const bool origin_form = c.in[0] == '/';
        EXPECT_EQ(is_normal_target(c.in), origin_form && normalize_target(c.in) == c.in) << c.in;
    }
    // Texts that both decodings give back unchanged, and some that they change.
    for (const char* text : {"/net/127.0.0.1:1024/units/00:05/ram/param/5", "a+b", "", "x y\t"}) {
        // A true answer promises that both decoders would return the very same text. `a+b` belongs
        // here because a plus in a path is not read as a space, unlike in a form body.
        EXPECT_TRUE(decodes_to_itself(text)) << text;
        EXPECT_EQ(decode_path_for_matching(text), text);
        EXPECT_EQ(percent_decode_lossy(text), text);
    }
    for (const char* text : {"%41", "%2F", "%zz", "caf\xc3\xa9", "\xff"}) EXPECT_FALSE(decodes_to_itself(text)) << text;
}

// Shows which row wins when paths look alike. `16-18` picks the range route, while `-5` and `5-`
// lack one end of a range and land on GetModuleParam. `16-18/x` still picks the range route
// although a segment follows.
TEST(HttpPipeline, MatchesRowsInTableOrder) {
    struct Case {
        bh::verb method;
        const char* path;
        std::optional<Route> route;
    };
    const Case cases[] = {
        {bh::verb::get, "/net/10.0.0.5:1024/central/ram/param/3-5", Route::GetCentralParamRange},
        {bh::verb::get, "/net/10.0.0.5:1024/central/ram/param/5", Route::GetCentralParam},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/16-18", Route::GetModuleParamRange},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/16-18/x", Route::GetModuleParamRange},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/16", Route::GetModuleParam},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/16/bit/3", Route::GetModuleParamBit},
        {bh::verb::put, "/serial/COM1/units/00:01/ram/param/1-2", Route::PutModuleParamRange},
        {bh::verb::put, "/serial/COM1/units/00:01/ram/string/1-2", Route::PutModuleStr},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/string/5", Route::GetModuleStr},
        {bh::verb::get, "/serial/COM3/agent", Route::GetWs},
        {bh::verb::get, "/serial/COM3/central", Route::GetCentralUnit},
        {bh::verb::get, "/net/127.0.0.1/central/scan/00:60", Route::ScanCentralUnitVaduAddr},
        {bh::verb::get, "/net/127.0.0.1/bus-status", Route::GetBusStatus},
        {bh::verb::post, "/serial/COM1/units/00:01/cfg", Route::PostModuleCfg},
        {bh::verb::post, "/net/127.0.0.1/central/cfg", Route::PostCentralCfg},
        {bh::verb::post, "/serial/COM1/message", Route::PostGeneralMessage},
        {bh::verb::delete_, "/serial/COM1", Route::Disconnect},
        {bh::verb::get, "/serial", Route::GetAvailableSerialPorts},
        {bh::verb::get, "/api", Route::GetApi},
        // no row
        {bh::verb::get, "/serial/COM1/central/ram/param/1", std::nullopt},
        {bh::verb::patch, "/api", std::nullopt},
        {bh::verb::options, "/api", std::nullopt},
        {bh::verb::head, "/api", std::nullopt},
        {bh::verb::get, "/", std::nullopt},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/-5", Route::GetModuleParam},
        {bh::verb::get, "/serial/COM1/units/00:01/ram/param/5-", Route::GetModuleParam},
    };
    for (const auto& c : cases) {
        // The lookup has two parts: match_scope is asked only when match_top_level finds nothing,
        // so an empty m after both means that no row fits.
        auto m = match_top_level(c.method, c.path);
        if (!m) m = match_scope(c.method, c.path);
        if (!c.route) {
            EXPECT_FALSE(m) << c.path;
        } else {
            ASSERT_TRUE(m) << c.path;
            EXPECT_EQ(m->route, *c.route) << c.path;
        }
    }
    // An encoded slash stays in its segment.
    const std::string path = decode_path_for_matching("/serial/%2Fdev%2Fpts%2F3/units/00:01/ram/param/1");
    auto m = match_scope(bh::verb::get, path);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->route, Route::GetModuleParam);
    // The second captured value is the port segment, still written with its `%2F`. Decoding it
    // before matching would add three slashes and shift the segments after it, so the `units` part
    // would no longer line up with the pattern.
    EXPECT_EQ(m->values()[1].text, "%2Fdev%2Fpts%2F3");
    // Row i must belong to the Route whose value is i, so the enum and the table share one order.
    // A new route goes in at the same place in both, and the 28 goes up with it.
    EXPECT_EQ(route_table().size(), 28u);
    for (std::size_t i = 0; i < route_table().size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(route_table()[i].route), i);
}

TEST(HttpPipeline, PathValueErrorsAnswer404WithTheParserMessage) {
    auto token = test_token();
    const std::string auth = "Bearer " + token->to_base64();
    for (const auto& c : http_test::PATH_ERROR_CASES) {
        // The header is right in each case, so the answer comes from the path value and not from
        // the bearer check.
        auto req = make_request(bh::verb::get, c.target, {{bh::field::authorization, auth}});
        auto out = run(req, token.get());
        ASSERT_TRUE(std::holds_alternative<Response>(out)) << c.target;
        const auto& res = std::get<Response>(out);
        EXPECT_EQ(res.result_int(), 404u) << c.target;
        EXPECT_EQ(res.body(), c.message) << c.target;
        EXPECT_EQ(res[bh::field::content_type], TEXT_PLAIN) << c.target;
    }
    // Values that do parse, with percent-encoded digits.
    for (const char* t :
         {"/serial/COM1/units/%30%31:%30%32/ram/param/16383", "/serial/COM1/units/01:02/RAM/param/0x3FFF",
          "/serial/COM1/units/00:01/eeprom/param/5/bit/0xF", "/serial/COM1/units/00:01/ram/param/0-16384",
          "/serial/COM1/units/00:01/ram/param/0x100-0x110"}) {
        // These spellings must parse as well: `RAM` in capitals, numbers in hexadecimal, and a
        // range whose end is 16384, one past the 0x3FFF used as a single param.
        auto req = make_request(bh::verb::get, t, {{bh::field::authorization, auth}});
        auto out = run(req, token.get());
        ASSERT_TRUE(std::holds_alternative<RouteCall>(out)) << t;
        const auto& v = std::get<RouteCall>(out).values;
        // Values are compared just for the escaped target: `%30%31:%30%32` decodes to `01:02`,
        // hence module(1, 2). The others need only reach a RouteCall.
        if (std::string_view(t).find("%30") != std::string_view::npos) {
            EXPECT_EQ(v.vadu_addr(), vadu::BusAddr::module(1, 2));
            EXPECT_EQ(v.param(), 16383);
        }
    }
}

// The header must match to the byte: `Bearer` in exactly that case, one space, then the token with
// nothing after it. A second space, a tab in place of the space, or a space or tab at the end
// fails even with the right token.
TEST(HttpPipeline, BearerCheck) {
    auto token = test_token();
    const std::string good = token->to_base64();
    // 32 bytes make 11 groups of at most 3, each written as 4 characters, so 44 in all. The last
    // group holds 2 bytes and ends in one `=`; the substr positions below count on this.
    ASSERT_EQ(good.size(), 44u);
    std::array<std::uint8_t, 32> other{};
    other[0] = 9;
    const std::string url_safe = [&] {
        std::array<std::uint8_t, 32> b{};
        b.fill(0xFB);  // "+/" heavy
        auto t = new_auth_token(b);
        std::string s = t->to_base64();
        // Three bytes of 0xFB split into the six-bit values 62, 63, 47 and 59, which read `+/v7`;
        // the swap to the URL-safe alphabet makes that `-_v7`.
        for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return s;
    }();
    struct Case {
        std::optional<std::string> header;
        bool passes;
    };
    // Tokens of 31 and 33 bytes also encode to 44 characters, so the length of the text cannot
    // tell them from one of 32. The last case puts 0x7F in the place of character 20, which keeps
    // the length at 44 too.
    const std::vector<Case> cases = {
        {"Bearer " + good, true},
        {std::nullopt, false},
        {"Bearer " + good.substr(0, 43), false},
        {"bearer " + good, false},
        {"BEARER " + good, false},
        {"Bearer  " + good, false},
        {"Bearer " + good + " ", false},
        {"Bearer " + good + "\t", false},
        {"Bearer\t" + good, false},
        {"Bearer " + text::base64_encode(std::vector<std::uint8_t>(31, 1)), false},
        {"Bearer " + text::base64_encode(std::vector<std::uint8_t>(33, 1)), false},
        {"Bearer " + text::base64_encode(other), false},
        {"Bearer " + url_safe, false},
        {"Basic " + good, false},
        {"Bearer", false},
        {"Bearer ", false},
        {"Bearer " + good.substr(0, 42) + "B=", false},  // non-zero trailing bits
        {"Bearer " + good.substr(0, 20) + "\x7f" + good.substr(21), false},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> h;
        if (c.header) h = *c.header;
        EXPECT_EQ(bearer_check(h, *token), c.passes) << (c.header ? *c.header : "(none)");
    }
    // The token's own text passes at once; any other text that passes must decode to it. Each
    // character of the token's text replaced by each other one that the check lets through.
    EXPECT_TRUE(token->is_encoding(good));
    // 44 positions times 96 values: 0x1F stands in for the tab, and 0x20 to 0x7E are the printable
    // characters, space included. Where the value equals the character already there, the text is
    // still `good` and both checks must say yes.
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int c = 0x1F; c <= 0x7E; ++c) {
            std::string text = good;
            text[i] = c == 0x1F ? '\t' : static_cast<char>(c);
            EXPECT_EQ(bearer_check("Bearer " + text, *token), token_text_matches(text, *token)) << text;
            EXPECT_EQ(token->is_encoding(text), text == good);
        }
    }
}

// Each target comes as a pair. Without the token the answer is 401 even where no row exists, so
// the check precedes the lookup; with it, the 404 shows that no row fits. POST on the agent path
// needs the token as well, since the exemption is for GET.
TEST(HttpPipeline, BearerScopeRunsBeforeTheRouterButNotForTheAgentRoute) {
    auto token = test_token();
    struct Case {
        bh::verb method;
        const char* target;
        bool with_token;
        unsigned status;
    };
    const Case cases[] = {
        {bh::verb::get, "/nothing/here", false, 401},
        {bh::verb::get, "/nothing/here", true, 404},
        {bh::verb::patch, "/api", false, 401},
        {bh::verb::patch, "/api", true, 404},
        {bh::verb::options, "/api", false, 401},
        {bh::verb::options, "/api", true, 404},
        {bh::verb::post, "/serial/COM3/agent", false, 401},
        {bh::verb::post, "/serial/COM3/agent", true, 404},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<bh::field, std::string>> h;
        if (c.with_token) h.emplace_back(bh::field::authorization, "Bearer " + token->to_base64());
        auto req = make_request(c.method, c.target, h);
        auto out = run(req, token.get());
        ASSERT_TRUE(std::holds_alternative<Response>(out)) << c.target;
        const auto& res = std::get<Response>(out);
        EXPECT_EQ(res.result_int(), c.status) << c.target;
        EXPECT_TRUE(res.body().empty());
        if (c.status == 401) {
            EXPECT_EQ(res[bh::field::www_authenticate], "Bearer");
        }
        // These 404 answers have neither body nor type, unlike those for a path value that fails
        // to parse, which carry the parser's message as plain text.
        EXPECT_EQ(res.count(bh::field::content_type), 0u);
    }
    // The same path as the POST cases, now with GET and no Authorization header: it gets through
    // although a token is set.
    auto ws = make_request(bh::verb::get, "/serial/COM3/agent");
    auto out = run(ws, token.get());
    ASSERT_TRUE(std::holds_alternative<RouteCall>(out));
    EXPECT_EQ(std::get<RouteCall>(out).route, Route::GetWs);
    // Without a token the scope is open.
    auto open = make_request(bh::verb::get, "/api");
    EXPECT_TRUE(std::holds_alternative<RouteCall>(run(open, nullptr)));
}

// Case counts in the method but not in header names: `get` is refused, `AUTHORIZATION` passes. The
// two faults in a header list have their own messages: `bad header` is no valid name, while
// `x-custom` is valid but not allowed.
TEST(HttpPipeline, Preflights) {
    struct Case {
        const char* acrm;
        std::optional<const char*> acrh;
        unsigned status;
        const char* body;
    };
    const Case cases[] = {
        {"PUT", "authorization, content-type", 200, ""},
        {"GET", std::nullopt, 200, ""},
        {"DELETE", "Content-Type", 200, ""},
        {"OPTIONS", "AUTHORIZATION", 200, ""},
        {"PATCH", "authorization", 400, "Requested method is not allowed"},
        {"get", std::nullopt, 400, "Requested method is not allowed"},
        {"PUT", "x-custom", 400, "One or more request headers are not allowed"},
        {"PUT", "authorization, x-custom", 400, "One or more request headers are not allowed"},
        {"PUT", "", 400, "Request header `Access-Control-Request-Headers` has an invalid value"},
        {"PUT", "authorization,,content-type", 400,
         "Request header `Access-Control-Request-Headers` has an invalid value"},
        {"PUT", "bad header", 400, "Request header `Access-Control-Request-Headers` has an invalid value"},
    };
    for (const auto& c : cases) {
        bh::fields f;
        f.set(bh::field::origin, "http://app.example");
        f.set(bh::field::access_control_request_method, c.acrm);
        if (c.acrh) f.set(bh::field::access_control_request_headers, *c.acrh);
        auto res = cors_preflight(bh::verb::options, f);
        ASSERT_TRUE(res) << c.acrm;
        EXPECT_EQ(res->result_int(), c.status) << c.acrm << " " << (c.acrh ? *c.acrh : "-");
        EXPECT_EQ(res->body(), c.body);
        // The origin is sent back as it came, not as `*`. The header list is the full one whatever
        // was asked for: the GET case asks for none and still gets both names.
        if (c.status == 200) {
            EXPECT_EQ((*res)[bh::field::access_control_allow_origin], "http://app.example");
            EXPECT_EQ((*res)[bh::field::access_control_allow_methods], CORS_ALLOW_METHODS);
            EXPECT_EQ((*res)[bh::field::access_control_allow_headers], "authorization, content-type");
            EXPECT_EQ((*res)[bh::field::vary], CORS_VARY);
            EXPECT_EQ(res->count(bh::field::access_control_allow_credentials), 0u);
            EXPECT_EQ(res->count(bh::field::access_control_max_age), 0u);
        }
    }
    // No valid method named: no preflight.
    bh::fields none;
    EXPECT_FALSE(cors_preflight(bh::verb::options, none));
    // A parenthesis cannot stand in a method name, so this is no preflight at all and the result
    // is empty. `PATCH` above is well formed but not allowed, and gets a 400 instead.
    none.set(bh::field::access_control_request_method, "P(T");
    EXPECT_FALSE(cors_preflight(bh::verb::options, none));
    none.set(bh::field::access_control_request_method, "PUT");
    // The fields are good now, but a preflight is an OPTIONS request, so GET still gives an empty
    // result. With OPTIONS next, the missing Origin does not stop the answer; it just leaves out
    // the allow-origin field.
    EXPECT_FALSE(cors_preflight(bh::verb::get, none));
    auto no_origin = cors_preflight(bh::verb::options, none);
    ASSERT_TRUE(no_origin);
    EXPECT_EQ(no_origin->count(bh::field::access_control_allow_origin), 0u);
    // Decoration appends to an existing Vary.
    bh::fields req;
    req.set(bh::field::origin, "null");
    bh::fields res;
    res.set(bh::field::vary, "Accept");
    cors_decorate(req, res);
    EXPECT_EQ(res[bh::field::access_control_allow_origin], "null");
    EXPECT_EQ(res[bh::field::vary], std::string("Accept, ") + std::string(CORS_VARY));
}

struct BodyCase {
    Route route;
    std::optional<std::string> content_type;
    std::string body;
    // expected: either an error (status + body prefix) or success
    unsigned status;  // 0: success
    std::string text;
};

// JSON may come as an object or as an array with the fields in order, so `[5]` passes too. Unknown
// fields are skipped, a repeated one is an error. A word runs from 0 to 65535 and must be written
// as an integer: `2.0` and `1e2` are refused although their values are whole.
TEST(HttpPipeline, ReadsValueBodiesStrictly) {
    const std::string json = "application/json";
    const std::string form = "application/x-www-form-urlencoded";
    const std::vector<BodyCase> cases = {
        {Route::PutModuleParam, json, R"({"data":17})", 0, ""},
        {Route::PutModuleParam, json, R"({"data":5,"note":"x"})", 0, ""},
        {Route::PutModuleParam, json, "[5]", 0, ""},
        {Route::PutModuleParam, json, " \n{\"data\" : 65535 }\r\n", 0, ""},
        {Route::PutModuleParam, json, R"({"data":0})", 0, ""},
        {Route::PutModuleParam, "application/json; charset=utf-8", R"({"data":1})", 0, ""},
        {Route::PutModuleParam, "application/problem+json", R"({"data":1})", 0, ""},
        {Route::PutModuleParam, json, "{}", 400, "Json deserialize error: missing field `data` at line 1 column 2"},
        {Route::PutModuleParam, json, "[]", 400, "Json deserialize error: "},
        {Route::PutModuleParam, json, R"({"data":65536})", 400, "Json deserialize error: invalid value"},
        {Route::PutModuleParam, json, R"({"data":-1})", 400, "Json deserialize error: invalid value"},
        {Route::PutModuleParam, json, R"({"data":1.5})", 400, "Json deserialize error: invalid type: floating point"},
        {Route::PutModuleParam, json, R"({"data":2.0})", 400, "Json deserialize error: invalid type: floating point"},
        {Route::PutModuleParam, json, R"({"data":1e2})", 400, "Json deserialize error: invalid type: floating point"},
        {Route::PutModuleParam, json, R"({"data":"5"})", 400, "Json deserialize error: invalid type: string"},
        {Route::PutModuleParam, json, R"({"data":null})", 400, "Json deserialize error: invalid type: null"},
        {Route::PutModuleParam, json, R"({"data":1,"data":2})", 400, "Json deserialize error: duplicate field `data`"},
        {Route::PutModuleParam, json, R"({"data":1} x)", 400, "Json deserialize error: trailing characters"},
        {Route::PutModuleParam, json, R"({"data":01})", 400, "Json deserialize error: "},
        {Route::PutModuleParam, json, "{\"data\":1,}", 400, "Json deserialize error: trailing comma"},
        {Route::PutModuleParam, json, "{\"data\":\n  true}", 400,
         "Json deserialize error: invalid type: boolean, expected u16 at line 2 column 6"},
        {Route::PutModuleParam, "text/plain", R"({"data":1})", 400, "Content type error"},
        {Route::PutModuleParam, std::nullopt, R"({"data":1})", 400, "Content type error"},
        {Route::PutModuleParam, form, "data=300", 0, ""},
        {Route::PutModuleParam, form, "x=1&data=17", 0, ""},
        {Route::PutModuleParam, "Application/X-WWW-Form-Urlencoded; charset=utf-8", "data=17", 0, ""},
        {Route::PutModuleParam, form, "data=abc", 400, "Content type error"},
        {Route::PutModuleParam, form, "data=1&data=2", 400, "Content type error"},
        {Route::PutModuleParam, form, "data=70000", 400, "Content type error"},
        {Route::PutModuleParamBit, json, R"({"data":true})", 0, ""},
        {Route::PutModuleParamBit, json, R"({"data":1})", 400,
         "Json deserialize error: invalid type: integer `1`, expected a boolean"},
        {Route::PutModuleParamBit, form, "data=true", 0, ""},
        {Route::PutModuleParamBit, form, "data=1", 400, "Content type error"},
        {Route::PutModuleParamRange, json, R"({"data":[1,2,3]})", 0, ""},
        {Route::PutModuleParamRange, json, R"({"data":[]})", 0, ""},
        {Route::PutModuleParamRange, json, R"({"data":[1,65536]})", 400, "Json deserialize error: invalid value"},
        {Route::PutModuleParamRange, form, "data=1", 400, "Content type error"},
        {Route::PutModuleStr, json, R"({"data":"h\u00e9\ud83d\ude00"})", 0, ""},
        {Route::PutModuleStr, json, R"({"data":"\ud83d"})", 400, "Json deserialize error: lone leading surrogate"},
        {Route::PutModuleStr, json, "{\"data\":\"a\x01\"}", 400, "Json deserialize error: control character"},
        {Route::PutModuleStr, json, "{\"data\":\"\xff\"}", 400, "Json deserialize error: invalid unicode code point"},
        {Route::PutModuleStr, form, "data=a+b%21", 0, ""},
        {Route::PostGeneralMessage, json, R"({"message":[192,5],"expect_reply":true})", 0, ""},
        {Route::PostGeneralMessage, json, R"([[1,2],false])", 0, ""},
        {Route::PostGeneralMessage, json, R"({"data":[1],"expect_reply":true})", 400,
         "Json deserialize error: missing field `message`"},
        {Route::PostGeneralMessage, json, R"({"message":[256],"expect_reply":true})", 400,
         "Json deserialize error: invalid value"},
        {Route::PostGeneralMessage, json, R"({"message":[-1],"expect_reply":true})", 400,
         "Json deserialize error: invalid value"},
        {Route::PostGeneralMessage, json, R"({"message":[1]})", 400,
         "Json deserialize error: missing field `expect_reply`"},
        {Route::PostGeneralMessage, form, "message=1", 400, "Content type error"},
        {Route::PostModuleCfg, json, R"({"data":"P0000 0001"})", 0, ""},
        {Route::PostModuleCfg, form, "data=x", 400, "Content type error"},
    };
    for (const auto& c : cases) {
        // The rules come from the route table, so a case also fails when the row of its route
        // allows the wrong kind of body.
        const BodyRules rules = route_row(c.route).body;
        std::optional<std::string_view> ct;
        if (c.content_type) ct = *c.content_type;
        auto r = read_body(rules, ct, c.body);
        if (c.status == 0) {
            EXPECT_TRUE(r) << c.body << " -> " << (r ? "" : r.error().body());
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error().result_int(), c.status) << c.body;
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(r.error().body().rfind(c.text, 0), 0u) << c.body << " -> " << r.error().body();
            EXPECT_EQ(r.error()[bh::field::content_type], TEXT_PLAIN);
        }
    }
    // `%2B300` decodes to `+300`, and a leading plus is accepted, so the word is 300. A bare `+`
    // would stand for a space in a form.
    auto word = read_body(route_row(Route::PutModuleParam).body, "application/x-www-form-urlencoded", "data=%2B300");
    ASSERT_TRUE(word);
    EXPECT_EQ(std::get<DataValue>(*word).word, 300);
    auto text = read_body(route_row(Route::PutModuleStr).body, "application/json", R"({"data":"h\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(text);
    // U+00E9 becomes c3 a9. The pair d83d de00 joins to one code point, 0x10000 + (0x3d << 10) +
    // 0x200 = U+1F600, which takes four bytes in UTF-8.
    EXPECT_EQ(std::get<DataValue>(*text).text, "h\xc3\xa9\xf0\x9f\x98\x80");
    auto msg = read_body(route_row(Route::PostGeneralMessage).body, "application/json", R"([[1,2],false])");
    ASSERT_TRUE(msg);
    EXPECT_EQ(std::get<GeneralMessageData>(*msg).message, (std::vector<std::uint8_t>{1, 2}));
    // Nesting is bounded, with an error rather than a crash.
    std::string deep = "{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + ",\"data\":1}";
    // The brackets are balanced and sit under `x`, which is not a field of this body. So the limit
    // has to hold for skipped values too, and the valid `data` after them does not rescue the
    // body.
    auto d = read_body(route_row(Route::PutModuleParam).body, "application/json", deep);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().body().find("recursion limit exceeded"), std::string::npos);
}

TEST(HttpPipeline, BodyLimitsByLengthAndAfterDecoding) {
    const BodyRules value = route_row(Route::PutModuleParam).body;
    const BodyRules json = route_row(Route::PostGeneralMessage).body;
    // An empty result means that the length is accepted. The limit itself still passes: 262144 is
    // 256 KiB, and one byte more gives the 413.
    EXPECT_FALSE(check_declared_length(value, 262144));
    auto v = check_declared_length(value, 262145);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->result_int(), 413u);
    EXPECT_EQ(v->body(), "payload reached size limit");
    auto j = check_declared_length(json, 2097153);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->body(), "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes).");

    BodyCollector plain(json, ContentCoding::Identity);
    // The collector counts bytes without parsing them, so spaces will do. The first feed fills it
    // exactly to the limit; the total runs on across calls, so a single further byte is refused.
    std::string big(JSON_BODY_LIMIT, ' ');
    EXPECT_FALSE(plain.feed({reinterpret_cast<const std::uint8_t*>(big.data()), big.size()}));
    auto over = plain.feed({reinterpret_cast<const std::uint8_t*>(" "), 1});
    ASSERT_TRUE(over);
    EXPECT_EQ(over->body(), "JSON payload has exceeded limit (2097152 bytes).");

    BodyCollector corrupt(value, ContentCoding::Gzip);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5};
    auto bad = corrupt.feed(junk);
    // The decoder may report junk at once or hold the five bytes until it learns that no more will
    // come, so an error from either call counts.
    if (!bad) bad = corrupt.finish();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->body(), "can not decode content-encoding");
    BodyCollector corrupt_json(json, ContentCoding::Zstd);
    auto bad2 = corrupt_json.feed(junk);
    if (!bad2) bad2 = corrupt_json.finish();
    ASSERT_TRUE(bad2);
    EXPECT_EQ(bad2->body(), "Error that occur during reading payload: can not decode content-encoding");
    EXPECT_EQ(content_coding_of(" GZIP "), ContentCoding::Gzip);
    // A coding that is not known is treated as no coding, so this step gives no error.
    EXPECT_EQ(content_coding_of("compress"), ContentCoding::Identity);
}

// The body stage over the request's bytes: framing, declared and decoded limits, a body that
// breaks off, and a header that is not HTTP, as the session meets them on its socket.
TEST(HttpPipeline, ReadsBodiesOffTheWire) {
    const std::string head =
        "PUT /serial/COM1/units/00:01/ram/param/5 HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\n";
    auto answer = [](std::string_view bytes) -> std::variant<Response, RouteCall> {
        auto out = run_pipeline(bytes, nullptr);
        if (!out) throw std::runtime_error("no complete header");
        return std::move(*out);
    };
    // -1 marks a refusal. Words run from 0 to 65535, so it cannot be taken for one.
    auto word_of = [](const std::variant<Response, RouteCall>& out) -> int {
        if (!std::holds_alternative<RouteCall>(out)) return -1;
        return std::get<DataValue>(std::get<RouteCall>(out).body).word;
    };
    EXPECT_EQ(word_of(answer(head + "Content-Length: 11\r\n\r\n{\"data\":17}")), 17);
    // Two chunks of 4 and 7 bytes, split inside the key: `{"da` and `ta":18}` must be joined
    // before parsing.
    EXPECT_EQ(word_of(answer(head + "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"da\r\n7\r\nta\":18}\r\n0\r\n\r\n")), 18);
    const std::string gzip = http_test::compress(http_test::Coding::Gzip, R"({"data":19})");
    // Content-Length counts the bytes on the wire, so it is the compressed size and not the 11
    // bytes of JSON.
    EXPECT_EQ(word_of(answer(head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) +
                             "\r\n\r\n" + gzip)),
              19);

    // The two lengths over the limit are refused from the header alone, as no body bytes follow.
    // The case that declares 20 bytes sends 9 before the input ends, and `zz` is not a hexadecimal
    // chunk size; both count as a body cut short.
    const struct {
        std::string bytes;
        unsigned status;
        std::string text;
    } refused[] = {
        {head + "Content-Length: 262145\r\n\r\n", 413, "payload reached size limit"},
        {head + "Content-Length: 20\r\n\r\n{\"data\":1", 400, "payload reached EOF before completing: partial message"},
        {head + "Content-Encoding: zstd\r\nContent-Length: 5\r\n\r\nxxxxx", 400, "can not decode content-encoding"},
        {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "payload reached EOF before completing: "},
        {"POST /serial/COM1/message HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2097153\r\n\r\n", 413,
         "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes)."},
        {"GARBAGE\r\n\r\n", 400, ""},
    };
    for (const auto& c : refused) {
        auto out = answer(c.bytes);
        ASSERT_TRUE(std::holds_alternative<Response>(out)) << c.bytes;
        const auto& res = std::get<Response>(out);
        EXPECT_EQ(res.result_int(), c.status) << c.bytes;
        EXPECT_EQ(res.body().rfind(c.text, 0), 0u) << c.bytes << " -> " << res.body();
    }
    // More bytes could still complete this header, so the result is empty and not a 400. `GARBAGE`
    // above does end in a blank line and is refused.
    EXPECT_FALSE(run_pipeline(head + "Content-Length: 11\r\n", nullptr)) << "the header has not ended";
    // A route that takes no body ignores one.
    auto api = answer("GET /api HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    ASSERT_TRUE(std::holds_alternative<RouteCall>(api));
    // The three bytes are not JSON and have no content type, yet no error comes: the body stays
    // std::monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(std::get<RouteCall>(api).body));
}

// A route takes only the values its pattern holds: any other is a broken table, not a value.
TEST(HttpPipeline, PathValuesOutsideThePatternAreRefused) {
    // This pattern holds a socket address, a memory type and a param number, but no unit address,
    // port handle or bit.
    auto out = run(make_request(bh::verb::get, "/net/127.0.0.1:1024/central/ram/param/7"), nullptr);
    ASSERT_TRUE(std::holds_alternative<RouteCall>(out));
    const PathValues& v = std::get<RouteCall>(out).values;
    EXPECT_EQ(v.param(), 7);
    EXPECT_EQ(v.mem_type(), vadu::MemType::Ram);
    EXPECT_TRUE(v.has(Placeholder::SocketAddr));
    EXPECT_FALSE(v.has(Placeholder::VaduAddr));
    // Asking for a value the pattern lacks throws, instead of giving back a default that could
    // pass for a real address.
    EXPECT_THROW(v.vadu_addr(), MissingPathValue);
    EXPECT_THROW(v.handle_str(), MissingPathValue);
    try {
        // Caught by hand because the text of the exception is checked too; ADD_FAILURE is reached
        // only if bit() returns.
        v.bit();
        ADD_FAILURE() << "no {bit} in the pattern";
    } catch (const MissingPathValue& e) {
        EXPECT_STREQ(e.what(), "the route's pattern has no {bit}");
    }
}

}  // namespace
