// The access check of plugin commands: the access list of the application context decides,
// for the calling window and content, and bounds a command's target by its scopes.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"
#include "logging/log.hpp"

namespace desktop_shell {
namespace {

constexpr std::string_view kAccessPluginLog = "vadu_studio_lib::plugins";

// What a command acts on, read from the same argument that its handler reads.
desktop_context::ScopeTarget target_of(const desktop_app::Invoke& call) {
    auto text = [&call](const char* key) -> std::optional<std::string> {
        if (!call.args.is_object()) return std::nullopt;
        auto it = call.args.find(key);
        if (it == call.args.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const std::string_view id = call.command;
    if (id.starts_with("plugin:fs|")) {
        if (auto path = text("path")) return desktop_context::ScopeTarget::path(*path);
    } else if (id == "plugin:http|fetch" || id == "plugin:opener|open_url") {
        if (auto url = text("url")) return desktop_context::ScopeTarget::url(*url);
    }
    return desktop_context::ScopeTarget::none();
}

}  // namespace

desktop_app::CallGuard access_guard(std::shared_ptr<const desktop_context::AccessAuthority> authority) {
    return [authority = std::move(authority)](const desktop_app::Invoke& call) -> std::optional<std::string> {
        if (!call.command.starts_with("plugin:")) return std::nullopt;
        const auto target = target_of(call);
        const auto origin = call.local_origin ? desktop_context::CallerOrigin::local_content()
                                              : desktop_context::CallerOrigin::remote(std::string());
        const auto verdict =
            authority->check_access(call.command, call.window_label, call.window_label, origin, target);
        if (verdict == desktop_context::AccessVerdict::Allowed) return std::nullopt;
        std::string refused = call.command + " not allowed: " + std::string(desktop_context::to_string(verdict));
        if (verdict == desktop_context::AccessVerdict::OutOfScope) refused += " (" + target.value + ")";
        logging::log(logging::Level::Warn, kAccessPluginLog, "Window " + call.window_label + ": " + refused);
        return refused;
    };
}

}  // namespace desktop_shell
