/*
 * Passes the page's calls to the IPC router and gives the router what it needs from the
 * application. An invoke with the API's command prefix becomes an ApiCall, which carries a new
 * ShellApi and a callback that resolves or rejects the page's call.
 */
#include "desktop_shell/ipc.hpp"

#include "desktop_shell/loaders.hpp"
#include "desktop_shell/log_files.hpp"
#include "desktop_shell/state.hpp"
#include "text/json_text.hpp"

namespace desktop_shell {
namespace {

using errors::Result;
using runtime::awaitable;

class ShellApi final : public desktop_ipc::ApiShell {
public:
    explicit ShellApi(desktop_app::App app) : app_(std::move(app)) {}

    runtime::asio::any_io_executor executor() override { return desktop_app::shell_runtime().get_executor(); }

    awaitable<std::optional<desktop_ipc::WindowConfig>> window_config(std::string label) override {
        auto& table = app_.state<WindowState>();
        auto locking = table.mutex.lock();
        auto guard = co_await std::move(locking);
        auto it = table.inner.configs.find(label);
        if (it == table.inner.configs.end()) co_return std::nullopt;
        // Copied out while the guard is still held, so the caller's value does not depend on the
        // table afterwards.
        co_return it->second;
    }

    awaitable<Result<desktop_ipc::JsonText, std::string>> load_dff_json(std::string path) override {
        auto loading = desktop_shell::load_dff_json_text(std::filesystem::path(std::move(path)));
        auto text = co_await std::move(loading);
        if (!text) co_return errors::err(text.error().message);
        co_return desktop_ipc::JsonText{std::move(*text)};
    }

    Result<std::filesystem::path, std::string> log_dir() override {
        // The qualification is needed: inside the class the plain name finds this member, which
        // takes no argument.
        return desktop_shell::log_dir(app_.context().identifier);
    }

    Result<void, std::string> open_path(const std::filesystem::path& path) override {
        return app_.open_with_default_handler(path);
    }

private:
    desktop_app::App app_;
};

}  // namespace

std::shared_ptr<desktop_ipc::ApiShell> api_shell(desktop_app::App app) {
    return std::make_shared<ShellApi>(std::move(app));
}

desktop_app::InvokeHandler build_ipc_router(runtime::asio::any_io_executor main_runtime) {
    // Shared, so that copies of the handler use this one router.
    auto router = std::make_shared<desktop_ipc::IpcRouter>(desktop_ipc::build_ipc_router(main_runtime));
    return [router](desktop_app::Invoke& call) {
        // Other commands are turned down before an ApiCall is built or the router is asked.
        if (!call.command.starts_with(desktop_ipc::kCommandPrefix)) return false;
        // The resolver is copied into the callback, so that an answer can still be delivered after
        // this handler has returned.
        desktop_ipc::ApiCall api{call.command, call.args, call.window_label, api_shell(call.app),
                                 [resolver = call.resolver](desktop_ipc::ApiAnswer answer) {
                                     if (answer) resolver.resolve_json_text(std::move(answer.value()));
                                     else resolver.reject(answer.error());
                                 }};
        return router->handle(api);
    };
}

}  // namespace desktop_shell
