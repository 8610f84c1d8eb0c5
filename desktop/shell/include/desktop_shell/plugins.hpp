#pragma once
// The shell's plugins and its own command namespaces, as the pages call them through the bridge:
// "plugin:<namespace>|<command>" with one JSON object of arguments (payloads: web/shell/*.ts).
// Each namespace is one file in desktop/shell/plugins/. Every plugin command passes the access
// check first (access_guard); a command that no handler takes is "Command <id> not found".
//
//   fs      read_file {path} -> standard base64, read_text_file {path} -> text (UTF-8),
//           write_text_file {path, contents} -> null, replacing the file whole or not at all
//           (io/atomic_write.hpp); paths absolute, within the fs scope; a text above 4 MiB (cfg
//           and project files) or bytes above 256 MiB are refused unread
//   log     log {level: 1 trace .. 5 error, message, location: text|null} -> null, filed under
//           "webview" or "webview:<location>" (the frontend log)
//   os      os_type {} -> "linux"
//   dialog  message, ask, confirm, open, save (modal native dialogs of the calling window)
//   shell   registered; no command
//   opener  open_url {url} -> null: the desktop's handler of the link's scheme, within the
//           opener scope
//   http    fetch {rid, method, url, headers, body} -> the response head, then "http:body"
//           events; fetch_cancel {rid} -> null (http.cpp)
//   prevent-default  a page script that blocks the engine's reload, find, print and inspector
//           shortcuts and the context menu
//   window  (the shell's own namespace) operations of the calling window, and the page events
//           "window:resized" and "window:close-requested"
//   path    (the shell's own namespace) resolve_directory {directory: "resource", path}

#include <memory>

#include "desktop_app/app.hpp"
#include "desktop_context/access.hpp"

namespace desktop_shell {

desktop_app::Plugin fs_plugin();
desktop_app::Plugin os_plugin();
desktop_app::Plugin dialog_plugin();
desktop_app::Plugin shell_plugin();
desktop_app::Plugin opener_plugin();
desktop_app::Plugin http_plugin();
desktop_app::Plugin prevent_default_plugin();

// The "log" plugin's command; build_log_plugin (log_files.hpp) carries it.
desktop_app::InvokeHandler log_commands();

// The shell's own namespaces "window" and "path"; they run after the plugins and before the
// IPC router.
desktop_app::InvokeHandler window_commands();
desktop_app::InvokeHandler path_commands(std::filesystem::path resource_dir);

// Turns a window's close requests into the page's "window:close-requested" (the page closes it
// with plugin:window|destroy; a page that listens to none lets it go at once) and its resizes
// into "window:resized".
void watch_window(desktop_app::Window window);

// Refuses every plugin command that the access list does not grant to the calling window and
// content, or whose target (the path of an fs command, the URL of a fetch or of a link to
// open) lies outside the command's scopes. Calls of other names pass.
desktop_app::CallGuard access_guard(std::shared_ptr<const desktop_context::AccessAuthority> authority);

}  // namespace desktop_shell
