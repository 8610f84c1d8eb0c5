/*
 * Pins down how URLs, URL patterns, globs and path patterns are parsed and matched, using tables
 * that pair each input with its expected outcome. Each test loops over its table and adds the
 * inputs to the failure message, so a failing row can be told from its neighbours. A parse result
 * is asserted before it is dereferenced, while a wrong value is only an EXPECT, so later rows
 * still run. The tests share no state and can run in any order.
 */
#include "desktop_context/glob.hpp"
#include "desktop_context/url.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace desktop_context {
namespace {

TEST(ParseUrl, AcceptsPlainUrlsAndNormalisesThem) {
    struct Case {
        const char* text;
        const char* normal;  // nullptr: does not parse
    };
    // Scheme and host become lower case, a missing path becomes "/", and an explicit port stays
    // even when it is 80. Dot segments are resolved in the path only, so "/../" after "?" is kept,
    // and surplus ".." stops at the root: "/../../x" gives "/x". Port 65536 is one past the 16-bit
    // range.
    const Case cases[] = {
        {"http://127.0.0.1:4545/api", "http://127.0.0.1:4545/api"},
        {"HTTP://LocalHost:80", "http://localhost:80/"},
        {"http://localhost:1420/", "http://localhost:1420/"},
        {"http://h/a/./b/../c/", "http://h/a/c/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h/a?b=c/../d#e", "http://h/a?b=c/../d#e"},
        {"http://[::1]:4545/", "http://[::1]:4545/"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"tel:+46123", "tel:+46123"},
        {"file:///etc/passwd", nullptr},  // empty host
        {"http://user@h/", nullptr},
        {"http://h:80@evil/", nullptr},
        {"http://h\\evil/", nullptr},
        {"http://h /", nullptr},
        {"http://h/\t", nullptr},
        {"http://h%2e/", nullptr},
        {"http://h:65536/", nullptr},
        {"http://h:-1/", nullptr},
        {"http://h:/", nullptr},
        {"http://[::1/", nullptr},
        {"http://h\xC3\xA9/", nullptr},
        {"1http://h/", nullptr},
        {":x", nullptr},
        {"no-scheme", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = parse_url(c.text);
        if (c.normal == nullptr) {
            EXPECT_FALSE(url) << c.text;
        } else {
            ASSERT_TRUE(url) << c.text;
            EXPECT_EQ(url->text(), c.normal) << c.text;
        }
    }
    // The normal text alone would not show where the parser split the URL, so the parts are
    // checked one by one.
    const auto url = parse_url("http://localhost:1420/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->host, "localhost");
    EXPECT_EQ(url->port, 1420);
    EXPECT_EQ(url->path, "/");
}

TEST(UrlPattern, MatchesByParts) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    const Case cases[] = {
        {"http://127.0.0.1:*/**", "http://127.0.0.1:4545/a/b/c", true},
        {"http://127.0.0.1:*/**", "http://127.0.0.1/", true},
        {"http://127.0.0.1:*/**", "http://127.0.0.10:4545/", false},
        {"http://127.0.0.1:4545/api", "http://127.0.0.1:4545/api", true},
        {"http://127.0.0.1:4545/api", "http://127.0.0.1:4546/api", false},
        {"http://127.0.0.1:4545/api", "http://127.0.0.1/api", false},
        {"http://h/net/*/central", "http://h/net/x/central", true},
        {"http://h/net/*/central", "http://h/net/x/y/central", false},
        {"http://h/net/**/central", "http://h/net/x/y/central", true},
        {"http://h/", "http://h/a", false},
        {"http://*.example.com", "http://docs.example.com/x", true},
        {"http://*.example.com", "http://example.com/x", false},
        {"http://*", "http://anything:1/at/all?q#f", true},
        {"http://*", "https://x/", false},
        {"mailto:*", "mailto:a@b", true},
        {"mailto:*@example.com", "mailto:a@example.com", true},
        {"mailto:*@example.com", "mailto:a@example.org", false},
        {"mailto:*", "http://mailto/", false},
    };
    for (const Case& c : cases) {
        const auto p = UrlPattern::parse(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(std::string_view(c.url)), c.match) << c.pattern << " ~ " << c.url;
    }
    // Patterns are held to stricter rules than URLs: a query or a ".." segment is refused here,
    // though parse_url accepts both.
    for (const char* bad :
         {"", "http", "http:", "http://", "http://h:x/", "http://h/?q", "http://u@h/", "*://h/", "http://h/../x"}) {
        EXPECT_FALSE(UrlPattern::parse(bad)) << bad;
    }
}

TEST(Glob, MatchesLabelsAndSegments) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern must cover the whole text, so "1" fails on "12". Here "*" also crosses "/" and
    // accepts empty text, while "?" needs one character.
    const Case cases[] = {
        {"*", "", true},          {"*", "1", true},         {"*", "any/thing", true}, {"1", "1", true},
        {"1", "12", false},       {"1*", "12", true},       {"?", "", false},         {"?", "7", true},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {"**", "x", true},        {"*.log", "full.log", true},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;

    EXPECT_EQ(split_segments("/a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(segment_glob_match({"**"}, {}));
    // "**" may take no segments but "*" takes exactly one, so this pair needs at least one
    // segment: "**" takes "a" and "*" takes "b".
    EXPECT_TRUE(segment_glob_match({"**", "*"}, {"a", "b"}));
    EXPECT_FALSE(segment_glob_match({"**", "*"}, {}));
    EXPECT_FALSE(segment_glob_match({"a", "*"}, {"a"}));
    // Many "**" stay cheap: the matcher is not exponential.
    std::vector<std::string> stars(40, "**");
    // The final "z" can never match, which forces the matcher to exhaust its options; plain
    // backtracking would show up as a hang, not a failed expectation.
    stars.push_back("z");
    EXPECT_FALSE(segment_glob_match(stars, std::vector<std::string>(40, "a")));
}

TEST(PathPattern, ResolvesResourceAndMatchesAbsolutePaths) {
    const std::filesystem::path res = "/opt/vadu-studio";
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    // Paths are normalised before matching, so "/opt/vadu-studio/../etc/passwd" counts as
    // "/opt/etc/passwd" and falls outside. Comparison goes by whole segments, which keeps
    // "vadu-studio2" out.
    const Case cases[] = {
        {"**/*", "/home/user/a.dff", true},
        {"**/*", "/a", true},
        {"**/*", "relative/a.dff", false},
        {"$RESOURCE", "/opt/vadu-studio", true},
        {"$RESOURCE", "/opt/vadu-studio/", true},
        {"$RESOURCE", "/opt/vadu-studio/resources", false},
        {"$RESOURCE/**", "/opt/vadu-studio/resources/dff_icon.png", true},
        {"$RESOURCE/**", "/opt/vadu-studio", true},
        {"$RESOURCE/**", "/opt/vadu-studio2/x", false},
        {"$RESOURCE/**", "/opt/vadu-studio/../etc/passwd", false},
        {"$RESOURCE/**", "/opt/x/../vadu-studio/./resources", true},
        {"$RESOURCE/resources/*.png", "/opt/vadu-studio/resources/default_icon.png", true},
        {"$RESOURCE/resources/*.png", "/opt/vadu-studio/resources/sub/x.png", false},
    };
    for (const Case& c : cases) {
        const auto p = PathPattern::parse(c.pattern, res);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.path), c.match) << c.pattern << " ~ " << c.path;
    }
    // The variable must be exactly "$RESOURCE" as a whole segment; longer names and other
    // variables are refused.
    for (const char* bad : {"", "$HOME/**", "$RESOURCES/**", "$RESOURCEx", "a/../b"}) {
        EXPECT_FALSE(PathPattern::parse(bad, res)) << bad;
    }
    // A pattern that uses the resource folder needs that folder to be absolute.
    EXPECT_FALSE(PathPattern::parse("$RESOURCE", "relative"));
}

}  // namespace
}  // namespace desktop_context
