// The generic router over a table of its own, which knows nothing of the product's routes:
// scopes, methods, literal and value segments, the range tail, and the names of the
// placeholders as the table gives them.

#include <ostream>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "http/router.hpp"

namespace {

using namespace vadu_server::http;
namespace bh = boost::beast::http;

// Requests are matched against a small route table, and each answer is checked for the row chosen
// and the path pieces captured. The router is built from the rows and the placeholder names alone,
// so an enumerator stands for a row by its position: Open is row 0 and Span row 4. Reordering this
// list or kRouterRows without the other breaks the expectations.
enum class RouterRow : std::uint8_t { Open, Items, Item, ItemPut, Span };

// A capture carries an index into this array instead of a name, so "id" comes back as 1 and "span"
// as 2, whatever their place in the pattern.
constexpr std::array<std::string_view, 3> kRouterNames = {"name", "id", "span"};

// Rows 2 and 3 share a pattern and differ only in method, so the method has to take part in the
// choice. The last row's tail may contain slashes but needs a hyphen with at least one character
// on either side: "a/b-c/d" fits, "12", "-2" and "1-" do not.
constexpr std::array<RoutePattern, 5> kRouterRows = {{
    {bh::verb::get, "/open/{name}", Scope::TopLevel},
    {bh::verb::get, "/items", Scope::Bearer},
    {bh::verb::get, "/items/{id}", Scope::Bearer},
    {bh::verb::put, "/items/{id}", Scope::Bearer},
    {bh::verb::get, "/items/{id}/span/{span:.+-.+}", Scope::Bearer},
}};

struct RouterCapture {
    std::string_view placeholder;
    std::string_view text;
};

TEST(HttpRouter, MatchesTheFirstRowOfTheScopeWithItsCaptures) {
    const Router router(kRouterRows, kRouterNames);
    struct Case {
        Scope scope;
        bh::verb method;
        std::string_view path;
        // Empty when no row may match; the captures are then not looked at.
        std::optional<RouterRow> row;
        std::vector<RouterCapture> captures;
    };
    const Case cases[] = {
        {Scope::TopLevel, bh::verb::get, "/open/a", RouterRow::Open, {{"name", "a"}}},
        {Scope::Bearer, bh::verb::get, "/open/a", std::nullopt, {}},  // another scope's row
        {Scope::TopLevel, bh::verb::get, "/items", std::nullopt, {}},
        {Scope::Bearer, bh::verb::get, "/items", RouterRow::Items, {}},
        {Scope::Bearer, bh::verb::get, "/items/7", RouterRow::Item, {{"id", "7"}}},
        {Scope::Bearer, bh::verb::put, "/items/7", RouterRow::ItemPut, {{"id", "7"}}},
        {Scope::Bearer, bh::verb::post, "/items/7", std::nullopt, {}},  // no row with the method
        {Scope::Bearer, bh::verb::get, "/items/", std::nullopt, {}},    // an empty value
        {Scope::Bearer, bh::verb::get, "/items/7/8", std::nullopt, {}},
        {Scope::Bearer, bh::verb::get, "/items/7/span/1-2", RouterRow::Span, {{"id", "7"}, {"span", "1-2"}}},
        {Scope::Bearer, bh::verb::get, "/items/7/span/a/b-c/d", RouterRow::Span, {{"id", "7"}, {"span", "a/b-c/d"}}},
        {Scope::Bearer, bh::verb::get, "/items/7/span/12", std::nullopt, {}},  // no hyphen
        {Scope::Bearer, bh::verb::get, "/items/7/span/-2", std::nullopt, {}},
        {Scope::Bearer, bh::verb::get, "/items/7/span/1-", std::nullopt, {}},
        {Scope::Bearer, bh::verb::get, "items", std::nullopt, {}},  // not a path
    };
    for (const Case& c : cases) {
        const auto m = router.match<RouterRow>(c.scope, c.method, c.path);
        if (!c.row) {
            EXPECT_FALSE(m) << c.path;
            continue;
        }
        ASSERT_TRUE(m) << c.path;
        EXPECT_EQ(m->route, *c.row) << c.path;
        // Fatal on a mismatch, because the loop below indexes both lists by the same i. Captures
        // are expected in path order, id before span.
        ASSERT_EQ(m->values().size(), c.captures.size()) << c.path;
        for (std::size_t i = 0; i < c.captures.size(); ++i) {
            EXPECT_EQ(kRouterNames[m->values()[i].placeholder], c.captures[i].placeholder) << c.path;
            EXPECT_EQ(m->values()[i].text, c.captures[i].text) << c.path;
        }
    }
    // One row on its own, whatever its scope.
    EXPECT_TRUE(router.match_row(RouterRow::Open, bh::verb::get, "/open/a"));
    // Leaving the scope out does not relax the rest: the method and the path must still fit the
    // row.
    EXPECT_FALSE(router.match_row(RouterRow::Open, bh::verb::put, "/open/a"));
    EXPECT_FALSE(router.match_row(RouterRow::Item, bh::verb::get, "/items"));
}

TEST(HttpRouter, RefusesATableItCannotMatch) {
    // The placeholder "other" is absent from kRouterNames, so it has no index to be reported
    // under.
    const std::array<RoutePattern, 1> unknown = {{{bh::verb::get, "/x/{other}", Scope::Bearer}}};
    EXPECT_THROW((void)Router(unknown, kRouterNames), std::invalid_argument);
    // The name "id" is known here, so the refusal comes from the seven placeholders in one
    // pattern, not from the name lookup.
    const std::array<RoutePattern, 1> crowded = {
        {{bh::verb::get, "/{id}/{id}/{id}/{id}/{id}/{id}/{id}", Scope::Bearer}}};
    EXPECT_THROW((void)Router(crowded, kRouterNames), std::invalid_argument);
}

}  // namespace
