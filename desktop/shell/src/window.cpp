/*
 * Turns a window mode, and for DFF forms the size stored in the file, into a desktop window with
 * its own label. A parsed DFF tree first becomes JSON text plus an optional size; that size then
 * goes through the per-mode settings into the window options. Building a window also records a
 * configuration under its label, holding the mode and the server's address and token, so the
 * server state must be registered beforehand. The lock on the window table is held from numbering
 * to the end of the build.
 */
#include "desktop_shell/window.hpp"

#include <cmath>
#include <type_traits>

#include "dff_convert/dff_json.hpp"
#include "desktop_shell/plugins.hpp"
#include "desktop_shell/state.hpp"
#include "logging/log.hpp"

namespace desktop_shell {
namespace {

using desktop_app::LogicalSize;
using Mode = desktop_ipc::WindowMode;

constexpr std::string_view kWindowLog = "vadu_studio_lib::window";
// The title bar and the status bar that the page draws around a DFF form.
constexpr double kTitleBarHeight = 48;
constexpr double kStatusBarHeight = 24;
// What the windowing systems take as a side; a DFF file can hold any number.
constexpr double kLargestSide = 32767;

// A property that is a number in the tree's JSON form: an integer (the tree's JSON form has
// none beyond 64 bits) or a finite float.
std::optional<double> number_property(const dff_convert::DffProperties& properties, std::string_view name) {
    const dff_convert::DffValue* value = properties.find(name);
    if (value == nullptr) return std::nullopt;
    if (value->is(dff_convert::DffValue::Kind::Integer)) return static_cast<double>(value->as_integer());
    // NaN and infinity count as absent, so the caller goes on to its fallback property.
    if (value->is(dff_convert::DffValue::Kind::Float) && std::isfinite(value->as_float())) return value->as_float();
    return std::nullopt;
}

bool usable_side(double side) { return std::isfinite(side) && side > 0 && side <= kLargestSide; }

}  // namespace

// Each side falls back from its client property to the outer one independently. Only a missing or
// non-numeric property triggers this: a ClientWidth of 0 is kept, and the whole size is then
// rejected.
std::optional<LogicalSize> window_size_from_dff(const dff_convert::DffNode& root) {
    auto width = number_property(root.properties, "ClientWidth");
    if (!width) width = number_property(root.properties, "Width");
    auto height = number_property(root.properties, "ClientHeight");
    if (!height) height = number_property(root.properties, "Height");
    if (!width || !height) return std::nullopt;
    // A 400 by 300 form gives a window of 400 by 372, as the bars add 48 + 24 to the height. The
    // limit is checked on this sum, so the tallest accepted form is 32695.
    const LogicalSize size{*width, *height + kTitleBarHeight + kStatusBarHeight};
    if (!usable_side(size.width) || !usable_side(size.height)) return std::nullopt;
    return size;
}

// Only failed serialization is an error; a form without a usable size still returns its text, with
// the size empty.
errors::Result<DffForm, IoError> dff_form(const DffTree& tree) {
    auto text = dff_convert::dff_node_to_json_text(tree.root, tree.file_size);
    if (!text) return errors::err(IoError::other("DFF JSON serialize error"));
    return DffForm{{std::move(*text)}, window_size_from_dff(tree.root)};
}

WindowSettings window_settings(const Mode& mode, std::optional<LogicalSize> dff_size) {
    return std::visit(
        [&](const auto& m) -> WindowSettings {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Mode::Dev> || std::is_same_v<M, Mode::VelmoraConfigurator> ||
                          std::is_same_v<M, Mode::ModbusHelper>) {
                return {{1460, 800}, LogicalSize{560, 460}, true};
            } else if constexpr (std::is_same_v<M, Mode::Dff> || std::is_same_v<M, Mode::ConfigurableDff>) {
                // A form with a known size opens at exactly that size and cannot be maximized;
                // without one, a 300 by 300 window that can be maximized is used.
                if (dff_size) return {*dff_size, std::nullopt, false};
                return {{300, 300}, LogicalSize{300, 300}, true};
            } else if constexpr (std::is_same_v<M, Mode::Cfg> || std::is_same_v<M, Mode::ConfigurableCfg>) {
                return {{512, 384}, std::nullopt, false};
            } else {
                // A mode type added to the variant without a branch here stops the compilation.
                static_assert(std::is_same_v<M, Mode::Log>);
                return {{840, 720}, LogicalSize{300, 300}, true};
            }
        },
        mode.value);
}

runtime::awaitable<errors::Result<std::string, IoError>> build_window(desktop_app::App app, Mode mode,
                                                                      bool allow_unreleased,
                                                                      std::optional<LogicalSize> dff_size) {
    // The mode carries no token; the configuration that does is not logged.
    logging::log(logging::Level::Info, kWindowLog, "Building window: " + desktop_ipc::fmt_window_mode(mode));
    auto& table = app.state<WindowState>();
    // Held across the awaited build, so windows are numbered and built one at a time.
    auto guard = co_await table.mutex.lock();
    // The increment comes first, so the first label is "1".
    const std::string label = std::to_string(++table.inner.next_id);
    const auto& server = app.state<VaduServerState>();
    const WindowSettings settings = window_settings(mode, dff_size);
    // The tag and the settings are derived before the mode is moved into the configuration below.
    const std::string_view mode_tag = desktop_ipc::window_mode_tag(mode);
    table.inner.configs.insert_or_assign(
        label, desktop_ipc::WindowConfig{std::move(mode), server.server_address, server.auth_token, allow_unreleased});

    desktop_app::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    // The page with the window's first frame drawn in it, for the window's mode and language.
    options.page_file = "frame-" + std::string(mode_tag) + ".{language}.html";
    options.decorations = false;
    options.inner_size = settings.inner_size;
    options.min_inner_size = settings.min_inner_size;
    options.maximizable = settings.maximizable;
    options.prevent_overflow_margin = 0;
    options.centered = true;
    // The window starts hidden and is shown and focused once its page has finished loading.
    options.visible = false;
    options.background = desktop_app::Rgba{47, 48, 47, 255};
    options.on_page_load = [](desktop_app::Window& window, desktop_app::PageLoadEvent event) {
        if (event != desktop_app::PageLoadEvent::Finished) return;
        window.show();
        window.set_focus();
    };
    auto building = app.build_window(std::move(options));
    auto built = co_await std::move(building);
    // Released before the result is checked, so a failed build frees the table as well.
    guard.unlock();
    if (!built) co_return errors::err(IoError::other("Failed to build window: " + built.error()));
    watch_window(*built);
    co_return label;
}

}  // namespace desktop_shell
