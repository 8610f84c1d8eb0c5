#pragma once
// Building windows: the label from the window table, the configuration stored under it, and
// the window's size and behaviour from its mode.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_ipc/types.hpp"
#include "desktop_shell/loaders.hpp"
#include "desktop_app/app.hpp"

namespace desktop_shell {

// The size a DFF form asks for: "ClientWidth" else "Width" by "ClientHeight" else "Height" of
// the root object (JSON numbers only), the height plus the window's title bar (48) and status
// bar (24). No size when either is missing, or when a side is not finite, not positive or
// beyond 32767.
std::optional<desktop_app::LogicalSize> window_size_from_json(const nlohmann::json& dff_json);

struct WindowSettings {
    desktop_app::LogicalSize inner_size;
    std::optional<desktop_app::LogicalSize> min_inner_size;  // exactly when maximizable
    bool maximizable = true;
};

// The settings of a mode; `dff_size` is window_size_from_json of a DFF mode's tree.
WindowSettings window_settings(const desktop_ipc::WindowMode& mode, std::optional<desktop_app::LogicalSize> dff_size);

// Logs "Building window: <mode>", takes the window table's lock, hands out the next label,
// stores the window's configuration under it and builds the window (hidden until its page has
// loaded). Returns the label, or "Failed to build window: <error>" (the entry stays).
// `dff_size`: for the DFF modes, window_size_from_json of the tree that `mode` carries as text.
runtime::awaitable<errors::Result<std::string, IoError>> build_window(
    desktop_app::App app, desktop_ipc::WindowMode mode, bool allow_unreleased,
    std::optional<desktop_app::LogicalSize> dff_size = std::nullopt);

}  // namespace desktop_shell
