#pragma once
// Building windows: the label from the window table, the configuration stored under it, and
// the window's size and behaviour from its mode.

#include <optional>
#include <string>

#include "dff_convert/dff_node.hpp"
#include "desktop_ipc/types.hpp"
#include "desktop_shell/loaders.hpp"
#include "desktop_app/app.hpp"

namespace desktop_shell {

// The size a DFF form asks for: "ClientWidth" else "Width" by "ClientHeight" else "Height" of
// the root's properties (numbers only: those that are numbers in its JSON form), the height
// plus the window's title bar (48) and status bar (24). No size when either is missing, or when
// a side is not finite, not positive or beyond 32767.
std::optional<desktop_app::LogicalSize> window_size_from_dff(const dff_convert::DffNode& root);

// What a DFF mode carries: the tree's JSON text (dff_node_to_json_text, the bytes that
// get_dff_json answers with) and the size the form asks for. Error: "DFF JSON serialize error".
struct DffForm {
    desktop_ipc::JsonText json;
    std::optional<desktop_app::LogicalSize> size;
};
errors::Result<DffForm, IoError> dff_form(const DffTree& tree);

struct WindowSettings {
    desktop_app::LogicalSize inner_size;
    std::optional<desktop_app::LogicalSize> min_inner_size;  // exactly when maximizable
    bool maximizable = true;
};

// The settings of a mode; `dff_size` is window_size_from_dff of a DFF mode's tree.
WindowSettings window_settings(const desktop_ipc::WindowMode& mode, std::optional<desktop_app::LogicalSize> dff_size);

// Logs "Building window: <mode>", takes the window table's lock, hands out the next label,
// stores the window's configuration under it and builds the window (hidden until its page has
// loaded). Returns the label, or "Failed to build window: <error>" (the entry stays).
// `dff_size`: for the DFF modes, window_size_from_dff of the tree that `mode` carries as text.
runtime::awaitable<errors::Result<std::string, IoError>> build_window(
    desktop_app::App app, desktop_ipc::WindowMode mode, bool allow_unreleased,
    std::optional<desktop_app::LogicalSize> dff_size = std::nullopt);

}  // namespace desktop_shell
