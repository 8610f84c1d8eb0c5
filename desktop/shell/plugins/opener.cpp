// Plugin "opener": links open with the desktop's handler of their scheme (GIO starts it from
// its argument vector; no shell). The access check has bounded the URL by the opener scope.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"
#include "runtime/runtime.hpp"

namespace desktop_shell {

desktop_app::Plugin opener_plugin() {
    return {"opener", {}, [](desktop_app::Invoke& call) {
                auto command = plugins::command_of(call, "opener");
                if (!command || *command != "open_url") return false;
                auto url = plugins::arg<std::string>(call, "open_url", "url");
                if (!url) return call.resolver.reject(url.error()), true;
                // Starting a handler may wait on the session bus: not on the main thread.
                runtime::blocking_pool().post([app = call.app, url = **url, resolver = call.resolver] {
                    auto opened = app.open_url(url);
                    if (opened) resolver.resolve(nullptr);
                    else resolver.reject("Failed to open " + url + ": " + opened.error());
                });
                return true;
            }};
}

}  // namespace desktop_shell
