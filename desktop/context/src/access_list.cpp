/*
 * Builds the constant access list that AccessAuthority checks calls against. A table of command
 * names by namespace is turned into one grant per command under its full key, each open to every
 * window label. The http commands point by number to command scopes, which all hold the same local
 * URLs, while fs and opener are bounded by a global scope for the whole namespace. The numbers tie
 * three places together: the array of http names, the grants and the scope map.
 */
#include "desktop_context/access.hpp"

#include <array>
#include <initializer_list>

namespace desktop_context {
namespace {

struct Namespace {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// What the web interface may call, namespace by namespace. The shell's own namespaces (app,
// event, image, menu, path, resources, tray, webview, window) are named as in command keys,
// without "core:".
const std::array<Namespace, 16> allowed = {{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "fstat", "lstat", "mkdir", "open", "read", "read_dir", "read_file", "read_text_file",
      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch", "write", "write_file",
      "write_text_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_closable",
      "set_icon",
      "set_resizable",
      "set_size",
      "set_title",
      "show",
      "start_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"}},
}};

// Each http command has a command scope of its own, numbered in this order from 1.
constexpr std::array<std::string_view, 5> http_scoped = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body",
                                                         "fetch_cancel_body"};

// Makes one single-field entry per value, so a target needs to match just one of them. The field
// must be "url" or "path", as AccessAuthority throws on any other name.
ScopeList allow_all(std::string_view field, std::initializer_list<std::string_view> values) {
    ScopeList list;
    for (const auto v : values) list.allow.push_back({{std::string(field), std::string(v)}});
    return list;
}

}  // namespace

std::string command_key(std::string_view ns, std::string_view command) {
    // With or without the prefix the result is the same: "core:window" and "close" give
    // "plugin:window|close".
    if (ns.starts_with("core:")) ns.remove_prefix(5);
    std::string key = "plugin:";
    key.append(ns).append("|").append(command);
    return key;
}

AccessList generated_access_list() {
    AccessList list;
    for (const auto& ns : allowed) {
        for (const auto command : ns.commands) {
            CommandGrant grant;
            // '*' also matches an empty label, so the window never decides; webview patterns are
            // not needed, as one matching label is enough in grant_admits.
            grant.window_label_patterns = {"*"};
            if (ns.name == "http") {
                // fetch_send is at index 2 and so gets scope 3. An http command missing from
                // http_scoped would keep no scope, and since http has no global scope either,
                // nothing would bound its targets.
                for (std::size_t i = 0; i < http_scoped.size(); ++i) {
                    if (http_scoped[i] == command) grant.scope = i + 1;
                }
            }
            list.allowed_commands[command_key(ns.name, command)] = {grant};
        }
    }
    // Starts at 1 to agree with the i + 1 above; a grant whose number has no scope here makes the
    // AccessAuthority constructor throw.
    for (std::uint64_t n = 1; n <= http_scoped.size(); ++n) {
        // The local HTTP server listens on the loopback interface, on a port picked at each start.
        list.command_scopes[n] = allow_all("url", {"http://127.0.0.1:*/**", "http://localhost:*/**"});
    }
    list.global_scopes["fs"] = allow_all("path", {"**/*", "$RESOURCE", "$RESOURCE/**"});
    list.global_scopes["opener"] = allow_all("url", {"mailto:*", "tel:*", "http://*", "https://*"});
    list.application_commands_listed = false;
    return list;
}

}  // namespace desktop_context
