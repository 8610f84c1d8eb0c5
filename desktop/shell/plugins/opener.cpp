// Plugin "opener": links open with the desktop's handler of their scheme (GIO starts it from
// its argument vector; no shell). The access check has bounded the URL by the opener scope.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"
#include "platform/runtime.hpp"

namespace desktop_shell {

platform::app::Plugin opener_plugin() {
    return {"opener", {}, [](platform::app::Invoke& call) {
                auto command = plugins::command_of(call, "opener");
                if (!command || *command != "open_url") return false;
                auto url = plugins::arg<std::string>(call, "open_url", "url");
                if (!url) return call.resolver.reject(url.error()), true;
                // Starting a handler may wait on the session bus: not on the main thread.
                platform::asio::post(platform::blocking_pool(),
                                     [app = call.app, url = **url, resolver = call.resolver] {
                                         auto opened = app.open_url(url);
                                         if (opened) resolver.resolve(nullptr);
                                         else resolver.reject("Failed to open " + url + ": " + opened.error());
                                     });
                return true;
            }};
}

}  // namespace desktop_shell
