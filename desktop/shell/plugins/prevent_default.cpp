// Plugin "prevent-default": a page script, run before the page's own, that keeps the engine's
// reload, find, print, source and inspector shortcuts and its context menu from the windows.
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {
namespace {

constexpr const char* kScript = R"JS((() => {
  const blocked = (e) => {
    if (typeof e.key !== "string") return false;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const ctrl = e.ctrlKey || e.metaKey;
    if (key === "F5" || key === "F3" || key === "F7" || key === "F12" || key === "BrowserRefresh") return true;
    if (ctrl && (key === "r" || key === "f" || key === "g" || key === "p" || key === "u")) return true;
    if (ctrl && e.shiftKey && (key === "i" || key === "j" || key === "c")) return true;
    return false;
  };
  window.addEventListener("keydown", (e) => { if (blocked(e)) e.preventDefault(); }, true);
  window.addEventListener("contextmenu", (e) => e.preventDefault(), true);
})();)JS";

}  // namespace

desktop_app::Plugin prevent_default_plugin() {
    desktop_app::Plugin plugin{"prevent-default", {}, {}};
    plugin.init_script = kScript;
    return plugin;
}

}  // namespace desktop_shell
