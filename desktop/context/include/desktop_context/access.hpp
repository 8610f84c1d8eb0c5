#pragma once

#include "desktop_context/glob.hpp"
#include "desktop_context/url.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_context {

// Where the calling content comes from: the application's own content, or a remote URL.
struct CallerOrigin {
    bool local = true;
    std::string url;  // the remote content's URL; empty for local content

    static CallerOrigin local_content() { return {}; }
    static CallerOrigin remote(std::string url) { return {false, std::move(url)}; }
};

// Which content a grant admits: local content, or remote content whose URL matches a pattern.
struct GrantOrigin {
    bool local = true;
    std::string remote_url_pattern;  // a UrlPattern; used only when not local

    friend bool operator==(const GrantOrigin&, const GrantOrigin&) = default;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope;               // a key of AccessList::command_scopes
    std::vector<std::string> window_label_patterns;   // globs over window labels
    std::vector<std::string> webview_label_patterns;  // globs over webview labels
    GrantOrigin origin;

    friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// One scope entry: field name to value, here always one field, "url" or "path".
using ScopeEntry = std::map<std::string, std::string>;

struct ScopeList {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;

    friend bool operator==(const ScopeList&, const ScopeList&) = default;
};

// The capability of the web interface, resolved: which namespace commands it may call, from
// which windows and content, and within which scopes.
struct AccessList {
    // Command key ("plugin:<namespace>|<command>") to its grants, never an empty list.
    std::map<std::string, std::vector<CommandGrant>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>> denied_commands;
    std::map<std::uint64_t, ScopeList> command_scopes;
    std::map<std::string, ScopeList> global_scopes;  // namespace name to its scope
    // False: the application's own IPC commands are not looked up here; the shell's IPC router
    // runs them without a check.
    bool application_commands_listed = false;
};

// The access list of VADU Studio.
AccessList generated_access_list();

// The key of a namespace command. The shell's own namespaces are named without their "core:"
// prefix: command_key("core:window", "set_title") is "plugin:window|set_title".
std::string command_key(std::string_view ns, std::string_view command);

// What a command acts on, for the scope check: a URL (http fetches, links to open) or a
// file-system path. Commands that act on a handle rather than a URL or path pass none.
struct ScopeTarget {
    enum class Kind { None, Url, Path };
    Kind kind = Kind::None;
    std::string value;

    static ScopeTarget none() { return {}; }
    static ScopeTarget url(std::string value) { return {Kind::Url, std::move(value)}; }
    static ScopeTarget path(std::string value) { return {Kind::Path, std::move(value)}; }
};

enum class AccessVerdict {
    Allowed,
    NotAllowed,       // the key is not among the allowed commands
    Denied,           // the key is among the denied commands
    NoMatchingGrant,  // no grant admits this window, webview and origin
    OutOfScope,       // the target is outside the scopes that bound the command
};

std::string_view to_string(AccessVerdict verdict) noexcept;

// The resource directory: the directory of the executable (the resource files lie beneath it,
// as "resources/default_icon.png"). The result is lexically normal.
std::filesystem::path resource_directory_for(const std::filesystem::path& executable);

// The resource directory of the running program; empty when the executable cannot be found.
std::filesystem::path current_resource_directory();

// The permission check of the webview shell: the access list with its patterns compiled and
// "$RESOURCE" resolved. Immutable after construction; check_access may be called from any
// thread.
class AccessAuthority {
public:
    // Throws std::invalid_argument when a pattern does not parse, when a grant names a command
    // scope that does not exist, or when the resource directory is not absolute.
    AccessAuthority(AccessList list, std::filesystem::path resource_dir);

    // Decides one IPC call of a namespace command. Refused when the key is not allowed, when it
    // is denied, or when no grant matches the window label (or the webview label) and the
    // origin. Then, when the call has a target, the scopes that apply (the matching grant's
    // command scope and the global scope of the command's namespace) bound it by their entries
    // of the target's kind ("url" for a URL, "path" for a path): some allow entry must match and
    // no deny entry may, or the call is out of scope. A call without a target, or one whose
    // scopes hold no entry of its kind, is decided by the grant alone.
    AccessVerdict check_access(std::string_view key, std::string_view window_label, std::string_view webview_label,
                               const CallerOrigin& origin, const ScopeTarget& target = {}) const;

    const AccessList& access_list() const noexcept { return list_; }
    const std::filesystem::path& resource_dir() const noexcept { return resource_dir_; }

private:
    struct CompiledEntry {
        std::optional<UrlPattern> url;
        std::optional<PathPattern> path;
    };
    struct CompiledScope {
        std::vector<CompiledEntry> allow;
        std::vector<CompiledEntry> deny;
    };

    CompiledScope compile(const ScopeList& scope) const;
    bool grant_admits(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                      const CallerOrigin& origin) const;

    AccessList list_;
    std::filesystem::path resource_dir_;
    std::map<std::uint64_t, CompiledScope> command_scopes_;
    std::map<std::string, CompiledScope, std::less<>> global_scopes_;
};

}  // namespace desktop_context
