// The route table: the rows of routes.def with their handlers.

#include "api/routes.hpp"

namespace vadu_server::http {

namespace {

using boost::beast::http::verb;

// Each row keeps its handler twice: `#handler` as the name in text, `&handler` as the address to
// call.
constexpr std::array<RouteRow, ROUTE_COUNT> kTable = {{
#define VADU_ROUTE(route, method, pattern, handler, body, scope) \
    {Route::route, verb::method, pattern, #handler, body, &handler, Scope::scope},
#include "api/routes.def"
#undef VADU_ROUTE
}};

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].route) != i) return false;
    }
    return true;
}
// Lets a route's number serve as its index in the table: a row out of place stops the build.
static_assert(rows_in_order());

}  // namespace

std::span<const RouteRow, ROUTE_COUNT> route_table() noexcept { return kTable; }

}  // namespace vadu_server::http
