/*
 * Decides whether a caller in a given window, webview and origin may run a command, and on which
 * URL or path. The constructor compiles the scope lists into patterns and checks every grant, so a
 * malformed list throws there and check_access can rely on what it looks up. check_access then
 * narrows step by step: the command key, the grants that admit the caller, and last the scopes of
 * those grants together with the global scope of the command's namespace.
 */
#include "desktop_context/access.hpp"

#include <stdexcept>
#include <system_error>

namespace desktop_context {

std::string_view to_string(AccessVerdict verdict) noexcept {
    switch (verdict) {
        case AccessVerdict::Allowed:
            return "allowed";
        case AccessVerdict::NotAllowed:
            return "command not allowed";
        case AccessVerdict::Denied:
            return "command denied";
        case AccessVerdict::NoMatchingGrant:
            return "no grant for this window or origin";
        case AccessVerdict::OutOfScope:
            return "outside the command's scope";
    }
    return "unknown";
}

// Purely lexical, so the path need not exist: "/opt/app/bin/../studio" becomes "/opt/app/studio"
// and gives "/opt/app".
std::filesystem::path resource_directory_for(const std::filesystem::path& executable) {
    return executable.lexically_normal().parent_path();
}

// Returns an empty path when the link cannot be read; the AccessAuthority constructor throws on
// that, as it is not absolute.
std::filesystem::path current_resource_directory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return {};
    return resource_directory_for(exe);
}

namespace {

// The namespace of "plugin:<ns>|<command>"; empty for a key of another form.
std::string_view namespace_of(std::string_view key) {
    // "plugin:http|fetch" gives "http", the key under which global_scopes_ is searched.
    // command_key builds keys in this form, so the two must change together.
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix)) return {};
    key.remove_prefix(prefix.size());
    const std::size_t bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

}  // namespace

// Throws instead of skipping a bad entry, because a dropped deny entry would silently widen
// access. An entry may carry both a url and a path; one without fields compiles to an entry that
// neither bounds nor matches.
AccessAuthority::CompiledScope AccessAuthority::compile(const ScopeList& scope) const {
    auto compile_entries = [&](const std::vector<ScopeEntry>& entries) {
        std::vector<CompiledEntry> out;
        for (const auto& entry : entries) {
            CompiledEntry c;
            for (const auto& [field, value] : entry) {
                if (field == "url") {
                    c.url = UrlPattern::parse(value);
                    if (!c.url) throw std::invalid_argument("bad url pattern in scope: " + value);
                } else if (field == "path") {
                    c.path = PathPattern::parse(value, resource_dir_);
                    if (!c.path) throw std::invalid_argument("bad path pattern in scope: " + value);
                } else {
                    throw std::invalid_argument("unknown scope field: " + field);
                }
            }
            out.push_back(std::move(c));
        }
        return out;
    };
    return {compile_entries(scope.allow), compile_entries(scope.deny)};
}

AccessAuthority::AccessAuthority(AccessList list, std::filesystem::path resource_dir)
    : list_(std::move(list)), resource_dir_(resource_dir.lexically_normal()) {
    // A pattern starting with "$RESOURCE" does not parse against a relative directory, so this
    // check comes before the scopes are compiled.
    if (!resource_dir_.is_absolute()) {
        throw std::invalid_argument("resource directory is not absolute: " + resource_dir_.string());
    }
    for (const auto& [n, scope] : list_.command_scopes) command_scopes_.emplace(n, compile(scope));
    for (const auto& [ns, scope] : list_.global_scopes) global_scopes_.emplace(ns, compile(scope));
    // The scopes are compiled by now, so a grant's scope number can be checked. This is what lets
    // check_access call at() and grant_admits dereference the parsed origin pattern without a test
    // of their own.
    for (const auto* commands : {&list_.allowed_commands, &list_.denied_commands}) {
        for (const auto& [key, grants] : *commands) {
            if (grants.empty()) throw std::invalid_argument("command without grants: " + key);
            for (const auto& grant : grants) {
                if (grant.scope && !command_scopes_.contains(*grant.scope)) {
                    throw std::invalid_argument("grant of " + key + " names a missing scope");
                }
                if (!grant.origin.local && !UrlPattern::parse(grant.origin.remote_url_pattern)) {
                    throw std::invalid_argument("bad remote origin pattern of " + key);
                }
            }
        }
    }
}

bool AccessAuthority::grant_admits(const CommandGrant& grant, std::string_view window_label,
                                   std::string_view webview_label, const CallerOrigin& origin) const {
    // One matching pattern of either kind is enough, and a grant with no patterns at all admits
    // nobody.
    bool label = false;
    for (const auto& p : grant.window_label_patterns) label = label || glob_match(p, window_label);
    for (const auto& p : grant.webview_label_patterns) label = label || glob_match(p, webview_label);
    if (!label) return false;
    // A local grant never covers a remote caller, nor a remote grant a local one.
    if (grant.origin.local) return origin.local;
    return !origin.local && UrlPattern::parse(grant.origin.remote_url_pattern)->matches(origin.url);
}

AccessVerdict AccessAuthority::check_access(std::string_view key, std::string_view window_label,
                                            std::string_view webview_label, const CallerOrigin& origin,
                                            const ScopeTarget& target) const {
    const auto found = list_.allowed_commands.find(std::string(key));
    if (found == list_.allowed_commands.end()) return AccessVerdict::NotAllowed;
    // A denied key is refused whatever its grants say: their labels and origins are not consulted.
    // A key that is only in the denied list has already returned NotAllowed.
    if (list_.denied_commands.contains(found->first)) return AccessVerdict::Denied;

    std::vector<const CommandGrant*> grants;
    for (const auto& grant : found->second) {
        if (grant_admits(grant, window_label, webview_label, origin)) grants.push_back(&grant);
    }
    if (grants.empty()) return AccessVerdict::NoMatchingGrant;
    if (target.kind == ScopeTarget::Kind::None) return AccessVerdict::Allowed;

    const auto global = global_scopes_.find(namespace_of(key));
    const CompiledScope* global_scope = global == global_scopes_.end() ? nullptr : &global->second;

    // A URL that does not parse leaves this empty, so no entry matches it; if url entries bound
    // the call, it ends as OutOfScope.
    std::optional<Url> url;
    if (target.kind == ScopeTarget::Kind::Url) url = parse_url(target.value);
    const std::filesystem::path path = target.kind == ScopeTarget::Kind::Path ? target.value : std::string();
    const bool by_url = target.kind == ScopeTarget::Kind::Url;
    // An entry bounds the target when it has a pattern of the target's kind.
    auto bounds = [&](const CompiledEntry& e) { return by_url ? e.url.has_value() : e.path.has_value(); };
    auto entry_matches = [&](const CompiledEntry& e) {
        if (by_url) return url && e.url && e.url->matches(*url);
        return e.path && e.path->matches(path);
    };

    // Each grant is judged on its own, and the first that admits the target wins. A deny in one
    // grant's command scope therefore does not stop another grant, while a deny in the global
    // scope counts against each of them.
    for (const CommandGrant* grant : grants) {
        std::vector<const CompiledScope*> scopes;
        if (grant->scope) scopes.push_back(&command_scopes_.at(*grant->scope));
        if (global_scope) scopes.push_back(global_scope);
        bool bounded = false, allowed = false, denied = false;
        for (const auto* scope : scopes) {
            for (const auto& e : scope->allow) {
                bounded = bounded || bounds(e);
                allowed = allowed || entry_matches(e);
            }
            for (const auto& e : scope->deny) {
                bounded = bounded || bounds(e);
                denied = denied || entry_matches(e);
            }
        }
        // No scope speaks of targets of this kind: nothing bounds the call (the opener's scope,
        // for one, lists links only, and showing a file in the file manager is allowed).
        if (!bounded) return AccessVerdict::Allowed;
        if (allowed && !denied) return AccessVerdict::Allowed;
    }
    return AccessVerdict::OutOfScope;
}

}  // namespace desktop_context
