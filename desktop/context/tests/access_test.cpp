#include "desktop_context/access.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace desktop_context {
namespace {

const std::filesystem::path resource_dir = "/opt/vadu-studio";

const AccessAuthority& authority() {
    static const AccessAuthority a(generated_access_list(), resource_dir);
    return a;
}

TEST(AccessList, HoldsTheCapabilityResolved) {
    const AccessList list = generated_access_list();
    std::map<std::string, int> per_namespace;
    for (const auto& [key, grants] : list.allowed_commands) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        ASSERT_NE(key.find('|'), std::string::npos) << key;
        ++per_namespace[key.substr(7, key.find('|') - 7)];
        ASSERT_EQ(grants.size(), 1u) << key;
        const CommandGrant& g = grants.front();
        EXPECT_EQ(g.window_label_patterns, std::vector<std::string>{"*"}) << key;
        EXPECT_TRUE(g.webview_label_patterns.empty()) << key;
        EXPECT_TRUE(g.origin.local) << key;
        EXPECT_EQ(g.scope.has_value(), key.starts_with("plugin:http|")) << key;
    }
    EXPECT_EQ(list.allowed_commands.size(), 141u);
    const std::map<std::string, int> expected = {{"app", 7},    {"dialog", 5}, {"event", 4},   {"fs", 18},
                                                 {"http", 5},   {"image", 5},  {"log", 1},     {"menu", 22},
                                                 {"opener", 2}, {"os", 7},     {"path", 8},    {"resources", 1},
                                                 {"shell", 1},  {"tray", 11},  {"webview", 4}, {"window", 40}};
    EXPECT_EQ(per_namespace, expected);

    EXPECT_TRUE(list.denied_commands.empty());
    EXPECT_FALSE(list.application_commands_listed);

    const std::vector<std::pair<std::string, std::uint64_t>> http = {
        {"fetch", 1}, {"fetch_cancel", 2}, {"fetch_send", 3}, {"fetch_read_body", 4}, {"fetch_cancel_body", 5}};
    const ScopeList loopback{{{{"url", "http://127.0.0.1:*/**"}}, {{"url", "http://localhost:*/**"}}}, {}};
    ASSERT_EQ(list.command_scopes.size(), 5u);
    for (const auto& [command, n] : http) {
        EXPECT_EQ(list.allowed_commands.at("plugin:http|" + command).front().scope, n) << command;
        EXPECT_EQ(list.command_scopes.at(n), loopback) << n;
    }
    ASSERT_EQ(list.global_scopes.size(), 2u);
    EXPECT_EQ(list.global_scopes.at("fs"),
              (ScopeList{{{{"path", "**/*"}}, {{"path", "$RESOURCE"}}, {{"path", "$RESOURCE/**"}}}, {}}));
    EXPECT_EQ(
        list.global_scopes.at("opener"),
        (ScopeList{{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}}));
}

TEST(AccessList, CommandKeysDropTheShellPrefix) {
    EXPECT_EQ(command_key("core:window", "set_title"), "plugin:window|set_title");
    EXPECT_EQ(command_key("window", "set_title"), "plugin:window|set_title");
    EXPECT_EQ(command_key("http", "fetch"), "plugin:http|fetch");
    EXPECT_EQ(command_key("core:app", "version"), "plugin:app|version");
}

struct Case {
    const char* key;
    ScopeTarget target;
    AccessVerdict verdict;
    const char* window = "1";
    CallerOrigin origin = CallerOrigin::local_content();
};

using V = AccessVerdict;
using T = ScopeTarget;

const Case cases[] = {
    // Commands of the list, from any window.
    {"plugin:window|set_title", T::none(), V::Allowed},
    {"plugin:window|set_title", T::none(), V::Allowed, "42"},
    {"plugin:window|set_title", T::none(), V::Allowed, ""},
    {"plugin:app|version", T::none(), V::Allowed, "7"},
    {"plugin:app|shell_version", T::none(), V::Allowed},
    {"plugin:event|listen", T::none(), V::Allowed},
    {"plugin:dialog|open", T::path("/home/user/x.dff"), V::Allowed},  // no scope bounds dialogs
    {"plugin:shell|open", T::none(), V::Allowed},
    {"plugin:log|log", T::none(), V::Allowed},
    // Named by the shell or its plugins, but not in the list.
    {"plugin:fs|remove", T::path("/home/user/x.scp"), V::NotAllowed},
    {"plugin:fs|rename", T::path("/home/user/x.scp"), V::NotAllowed},
    {"plugin:fs|copy_file", T::path("/home/user/x.scp"), V::NotAllowed},
    {"plugin:fs|truncate", T::path("/home/user/x.scp"), V::NotAllowed},
    {"plugin:fs|create", T::path("/home/user/x.scp"), V::NotAllowed},
    {"plugin:shell|execute", T::none(), V::NotAllowed},
    {"plugin:os|hostname", T::none(), V::NotAllowed},
    {"plugin:window|set_fullscreen", T::none(), V::NotAllowed},
    {"plugin:opener|open_path", T::path("/home/user/x.scp"), V::NotAllowed},
    // Keys carry no "core:" prefix, and the application's own commands are not namespace commands.
    {"plugin:core:window|set_title", T::none(), V::NotAllowed},
    {"get_startup_config", T::none(), V::NotAllowed},
    {"plugin:window|", T::none(), V::NotAllowed},
    {"", T::none(), V::NotAllowed},
    // Remote content may call nothing.
    {"plugin:window|set_title", T::none(), V::NoMatchingGrant, "1", CallerOrigin::remote("https://example.com/")},
    {"plugin:http|fetch", T::url("http://127.0.0.1:4545/serial"), V::NoMatchingGrant, "1",
     CallerOrigin::remote("http://127.0.0.1:4545/")},
    // http: the loopback server on any port and path.
    {"plugin:http|fetch", T::url("http://127.0.0.1:4545/api"), V::Allowed},
    {"plugin:http|fetch", T::url("http://127.0.0.1:51234/net/10.0.0.5:1024/units/00:01/ram/param/0x110"), V::Allowed},
    {"plugin:http|fetch", T::url("http://localhost:1/"), V::Allowed},
    {"plugin:http|fetch", T::url("http://LOCALHOST:65535/serial?x=1#f"), V::Allowed},
    {"plugin:http|fetch", T::url("http://127.0.0.1:4545"), V::Allowed},
    {"plugin:http|fetch", T::url("http://127.0.0.1/api"), V::Allowed},
    {"plugin:http|fetch_send", T::url("http://localhost:8080/net/x/message"), V::Allowed},
    {"plugin:http|fetch_cancel", T::none(), V::Allowed},
    {"plugin:http|fetch_read_body", T::none(), V::Allowed},
    {"plugin:http|fetch_cancel_body", T::none(), V::Allowed},
    // http: https, other hosts and tricks are refused.
    {"plugin:http|fetch", T::url("https://127.0.0.1:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("https://localhost:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://example.com:80/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://192.168.0.122:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.2:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://[::1]:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://localhost.example.com:4545/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.1.example.com:4545/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.1:4545@example.com/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://user@127.0.0.1:4545/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.1:4545\\@example.com/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.1:99999/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http://127.0.0.1:/"), V::OutOfScope},
    {"plugin:http|fetch", T::url("ws://127.0.0.1:4545/net/x/agent"), V::OutOfScope},
    {"plugin:http|fetch", T::url("http:127.0.0.1:4545/api"), V::OutOfScope},
    {"plugin:http|fetch", T::url("not a url"), V::OutOfScope},
    {"plugin:http|fetch_send", T::url("https://example.com/"), V::OutOfScope},
    // fs: the listed commands on any absolute path, the resource directory included.
    {"plugin:fs|read_text_file", T::path("/home/user/project.scp"), V::Allowed},
    {"plugin:fs|read_file", T::path("/opt/vadu-studio/resources/dff_icon.png"), V::Allowed},
    {"plugin:fs|read_dir", T::path("/opt/vadu-studio"), V::Allowed},
    {"plugin:fs|write_text_file", T::path("/tmp/../home/user/out.cfg"), V::Allowed},
    {"plugin:fs|mkdir", T::path("/home/user/new"), V::Allowed},
    {"plugin:fs|read_text_file", T::path("project.scp"), V::OutOfScope},
    {"plugin:fs|read_text_file", T::path(""), V::OutOfScope},
    {"plugin:fs|seek", T::none(), V::Allowed},
    {"plugin:fs|read_text_file_lines_next", T::none(), V::Allowed},
    // opener: links of four schemes; a file may be shown in the file manager.
    {"plugin:opener|open_url", T::url("mailto:support@example.com?subject=VADU"), V::Allowed},
    {"plugin:opener|open_url", T::url("tel:+46123456"), V::Allowed},
    {"plugin:opener|open_url", T::url("http://example.com/manual"), V::Allowed},
    {"plugin:opener|open_url", T::url("https://example.com/docs?x=1#y"), V::Allowed},
    {"plugin:opener|open_url", T::url("HTTPS://Example.COM/"), V::Allowed},
    {"plugin:opener|open_url", T::url("file:///etc/passwd"), V::OutOfScope},
    {"plugin:opener|open_url", T::url("javascript:alert(1)"), V::OutOfScope},
    {"plugin:opener|open_url", T::url("ftp://example.com/"), V::OutOfScope},
    {"plugin:opener|open_url", T::url("smb://server/share"), V::OutOfScope},
    {"plugin:opener|open_url", T::url("http:example.com"), V::OutOfScope},
    {"plugin:opener|open_url", T::url("mailto"), V::OutOfScope},
    {"plugin:opener|reveal_item_in_dir", T::path("/home/user/logs/full.log"), V::Allowed},
    {"plugin:opener|reveal_item_in_dir", T::none(), V::Allowed},
};

TEST(CheckAccess, AllowsAndRefusesAsTheCapabilitySays) {
    for (const Case& c : cases) {
        EXPECT_EQ(authority().check_access(c.key, c.window, "", c.origin, c.target), c.verdict)
            << c.key << " window " << c.window << " target " << c.target.value << " -> "
            << to_string(authority().check_access(c.key, c.window, "", c.origin, c.target));
    }
}

TEST(CheckAccess, EveryAllowedCommandFromEveryWindow) {
    for (const auto& [key, grants] : authority().access_list().allowed_commands) {
        for (const char* window : {"1", "2", "17", "1000"}) {
            EXPECT_EQ(authority().check_access(key, window, window, CallerOrigin::local_content()), V::Allowed)
                << key << " " << window;
        }
    }
}

TEST(CheckAccess, ResolvesResourceBesideTheExecutable) {
    EXPECT_EQ(resource_directory_for("/opt/vadu-studio/vadu-studio"), "/opt/vadu-studio");
    EXPECT_EQ(resource_directory_for("/opt/./vadu-studio/bin/../vadu-studio"), "/opt/vadu-studio");
    const auto here = current_resource_directory();
    ASSERT_FALSE(here.empty());
    EXPECT_TRUE(here.is_absolute());
    EXPECT_EQ(AccessAuthority(generated_access_list(), here).resource_dir(), here);
}

// The matching rules beyond what VADU Studio's own list exercises: label patterns, remote
// origins, denied commands and deny entries.
TEST(CheckAccess, GrantsDeniesAndDenyEntriesOfOtherLists) {
    AccessList list;
    list.allowed_commands["plugin:window|close"] = {CommandGrant{std::nullopt, {"main*"}, {}, {}}};
    list.allowed_commands["plugin:window|show"] = {CommandGrant{std::nullopt, {}, {"inner-?"}, {}}};
    list.allowed_commands["plugin:event|emit"] = {
        CommandGrant{std::nullopt, {"*"}, {}, GrantOrigin{false, "https://*.example.com/**"}}};
    list.allowed_commands["plugin:os|arch"] = {CommandGrant{std::nullopt, {"*"}, {}, {}}};
    list.denied_commands["plugin:os|arch"] = {CommandGrant{std::nullopt, {"*"}, {}, {}}};
    list.allowed_commands["plugin:http|fetch"] = {CommandGrant{7, {"*"}, {}, {}}};
    list.command_scopes[7] = ScopeList{{{{"url", "http://*:*/**"}}}, {{{"url", "http://10.*:*/**"}}}};
    list.allowed_commands["plugin:fs|read_file"] = {CommandGrant{std::nullopt, {"*"}, {}, {}}};
    list.global_scopes["fs"] = ScopeList{{{{"path", "$RESOURCE/**"}}}, {{{"path", "$RESOURCE/secret/*"}}}};
    const AccessAuthority a(list, "/srv/app [1]");
    const auto local = CallerOrigin::local_content();

    EXPECT_EQ(a.check_access("plugin:window|close", "main-2", "", local), V::Allowed);
    EXPECT_EQ(a.check_access("plugin:window|close", "2", "", local), V::NoMatchingGrant);
    EXPECT_EQ(a.check_access("plugin:window|show", "2", "inner-a", local), V::Allowed);
    EXPECT_EQ(a.check_access("plugin:window|show", "2", "inner-ab", local), V::NoMatchingGrant);
    EXPECT_EQ(a.check_access("plugin:event|emit", "1", "", CallerOrigin::remote("https://app.example.com/x")),
              V::Allowed);
    EXPECT_EQ(a.check_access("plugin:event|emit", "1", "", CallerOrigin::remote("https://example.org/")),
              V::NoMatchingGrant);
    EXPECT_EQ(a.check_access("plugin:event|emit", "1", "", local), V::NoMatchingGrant);
    EXPECT_EQ(a.check_access("plugin:os|arch", "1", "", local), V::Denied);
    EXPECT_EQ(a.check_access("plugin:http|fetch", "1", "", local, T::url("http://example.com:8/")), V::Allowed);
    EXPECT_EQ(a.check_access("plugin:http|fetch", "1", "", local, T::url("http://10.1.2.3:8/")), V::OutOfScope);
    // The resource directory is literal: its brackets and blank are no glob.
    EXPECT_EQ(a.check_access("plugin:fs|read_file", "1", "", local, T::path("/srv/app [1]/a/b.png")), V::Allowed);
    EXPECT_EQ(a.check_access("plugin:fs|read_file", "1", "", local, T::path("/srv/app 1/a/b.png")), V::OutOfScope);
    EXPECT_EQ(a.check_access("plugin:fs|read_file", "1", "", local, T::path("/srv/app [1]/secret/key")), V::OutOfScope);
    EXPECT_EQ(a.check_access("plugin:fs|read_file", "1", "", local, T::path("/srv/app [1]/../etc/passwd")),
              V::OutOfScope);
}

TEST(CheckAccess, RefusesListsThatDoNotCompile) {
    auto with = [](auto change) {
        AccessList list = generated_access_list();
        change(list);
        return list;
    };
    EXPECT_THROW(AccessAuthority(generated_access_list(), "relative/dir"), std::invalid_argument);
    EXPECT_THROW(AccessAuthority(with([](AccessList& l) {
                                     l.global_scopes["fs"].allow.push_back({{"path", "$HOME/**"}});
                                 }),
                                 resource_dir),
                 std::invalid_argument);
    EXPECT_THROW(AccessAuthority(with([](AccessList& l) {
                                     l.command_scopes[1].allow.push_back({{"url", "127.0.0.1"}});
                                 }),
                                 resource_dir),
                 std::invalid_argument);
    EXPECT_THROW(AccessAuthority(with([](AccessList& l) {
                                     l.command_scopes[1].allow.push_back({{"host", "x"}});
                                 }),
                                 resource_dir),
                 std::invalid_argument);
    EXPECT_THROW(AccessAuthority(with([](AccessList& l) { l.command_scopes.erase(5); }), resource_dir),
                 std::invalid_argument);
    EXPECT_THROW(AccessAuthority(with([](AccessList& l) { l.allowed_commands["plugin:x|y"] = {}; }), resource_dir),
                 std::invalid_argument);
}

}  // namespace
}  // namespace desktop_context
