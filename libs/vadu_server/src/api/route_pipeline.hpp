#pragma once
// The request pipeline (http/pipeline.hpp) over the route table (routes.def): the table as the
// pipeline takes it, the call of one of its routes, and the whole pipeline over the bytes of
// one request (the tests, the fuzz target and the benchmarks).

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/verb.hpp>

#include "errors/result.hpp"
#include "vadu_server/http/auth.hpp"
#include "api/path_values.hpp"
#include "api/route_match.hpp"
#include "http/body.hpp"
#include "http/pipeline.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

// The route table as the pipeline and the session take it.
struct ApiRoutes {
    using Route = http::Route;
    using Values = PathValues;

    static std::optional<RouteMatch> match(Scope scope, boost::beast::http::verb method, std::string_view path) {
        return match_in(scope, method, path);
    }
    static errors::Result<PathValues, std::string> values(const RouteMatch& match) {
        return extract_path_values(match);
    }
    // The row's body rules and resource name (routes.hpp).
    static BodyRules body(Route route) noexcept;
    static std::string_view name(Route route) noexcept;
};

// A request ready for its route: the row, its typed path values and its body.
using RouteCall = RequestCall<ApiRoutes>;

// The whole pipeline over the bytes of one request (see http/pipeline.hpp).
std::optional<std::variant<Response, RouteCall>> run_pipeline(std::string_view request, const AuthToken* token);

}  // namespace vadu_server::http
