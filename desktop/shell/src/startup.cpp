#include "desktop_shell/startup.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "desktop_assets/assets.hpp"
#include "desktop_cli/cli.hpp"
#include "desktop_shell/exit_rules.hpp"
#include "desktop_shell/ipc.hpp"
#include "desktop_shell/log_files.hpp"
#include "desktop_shell/plugins.hpp"
#include "desktop_shell/single_instance.hpp"
#include "desktop_shell/state.hpp"
#include "logging/log.hpp"
#include "errors/process_end.hpp"
#include "text/text.hpp"
#include "runtime/thread.hpp"

namespace desktop_shell {
namespace {

using desktop_app::App;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kMainRuntimeThreads = 2;

class EmbeddedAssets final : public desktop_context::AssetLookup {
public:
    std::optional<std::span<const std::uint8_t>> find(std::string_view path) const override {
        const auto table = desktop_assets::embedded_asset_table();
        auto it =
            std::lower_bound(table.begin(), table.end(), path,
                             [](const desktop_assets::EmbeddedAsset& a, std::string_view p) { return a.path < p; });
        if (it == table.end() || it->path != path) return std::nullopt;
        return it->brotli;
    }
};

// VADU_STUDIO_HEADLESS=1 forces the headless backend; VADU_STUDIO_HEADLESS_CONTROL_FD names an
// inherited socket over which a test drives the headless windows.
desktop_app::BackendOptions backend_options(const std::filesystem::path& graphical_module) {
    desktop_app::BackendOptions options;
    options.graphical_module = graphical_module;
    const char* headless = std::getenv("VADU_STUDIO_HEADLESS");
    options.force_headless = headless && std::string_view(headless) == "1";
    if (const char* fd = std::getenv("VADU_STUDIO_HEADLESS_CONTROL_FD")) {
        if (auto n = text::parse_unsigned<unsigned>(fd); n && *n <= 65535) options.control_fd = static_cast<int>(*n);
    }
    return options;
}

[[noreturn]] void run_app_body(int argc, char** argv, runtime::asio::any_io_executor main_runtime,
                               StartupOptions options) {
    const auto step = [&options](std::string_view what) {
        if (options.on_step) options.on_step(what);
    };
    errors::set_fatal_hook(panic_hook(errors::take_fatal_hook()));
    step("fatal hook");
    // The context thread's first turn and its build overlap the steps up to the wait below.
    auto context_build = start_context_build(
        embedded_assets(),
        options.build_context ? options.build_context : ContextBuilder(desktop_context::generated_app_context));
    auto router = build_ipc_router(main_runtime);
    step("ipc router");

    desktop_app::Builder builder;
    for (auto& plugin : options.plugins ? options.plugins() : default_plugins()) builder.plugin(std::move(plugin));
    step("plugins registered");
    builder.manage(std::make_shared<WindowState>());
    builder.manage(std::make_shared<CliServerState>());
    step("state registered");
    builder.setup([argc, argv, on_step = options.on_step](App& app) -> desktop_app::SetupResult {
        setup_app(app, argc, argv, on_step);
        return {};
    });

    auto context = std::make_shared<desktop_context::AppContext>(context_build.wait());
    step("context");
    desktop_app::Context shell_context{context->settings.identifier, context->settings.product_name,
                                       context->package_info.version.text(),
                                       [context](std::string_view path) { return context->assets->find(path); },
                                       std::string(desktop_assets::content_security_policy())};
    builder.manage(context);
    // Plugin commands pass the access check; the shell's own window and path commands come
    // after the plugins, the IPC router last.
    const auto resource_dir = desktop_context::current_resource_directory();
    if (resource_dir.empty()) errors::fatal("the program's own folder cannot be found");
    builder.call_guard(
        access_guard(std::make_shared<desktop_context::AccessAuthority>(context->access_list, resource_dir)));
    builder.invoke_handler([window = window_commands(), path = path_commands(resource_dir), router = std::move(router)](
                               desktop_app::Invoke& call) { return window(call) || path(call) || router(call); });

    auto built = builder.build(std::move(shell_context), backend_options(options.graphical_module));
    if (!built) errors::fatal("error while building the application: " + built.error());
    step("built");

    App app = built->handle();
    register_ctrl_c_handler(app);
    step("ctrl-c waiter");
    step("run");
    built->run(on_run_event);
}

}  // namespace

std::unique_ptr<const desktop_context::AssetLookup> embedded_assets() { return std::make_unique<EmbeddedAssets>(); }

ContextBuild start_context_build(std::unique_ptr<const desktop_context::AssetLookup> assets, ContextBuilder build) {
    auto result = std::make_shared<std::optional<desktop_context::AppContext>>();
    // The body must be copyable; the assets pass to the builder once.
    auto held = std::make_shared<std::unique_ptr<const desktop_context::AssetLookup>>(std::move(assets));
    auto thread = runtime::start_thread("gen-app-context", kContextStack, [result, held, build = std::move(build)] {
        result->emplace(build(std::move(*held)));
    });
    return ContextBuild(std::move(result), std::move(thread));
}

desktop_context::AppContext ContextBuild::wait() {
    auto done = thread_.wait();
    if (done) return std::move(**result_);
    if (done.error().kind == runtime::ThreadFailure::Kind::SpawnFailed) {
        errors::fatal("unable to create thread with 8MiB stack: " + done.error().message);
    }
    print_answer(stderr, "The generated application context failed during its creation");
    errors::end_process(errors::kFatalExitCode);
}

desktop_context::AppContext create_context_on_thread(std::unique_ptr<const desktop_context::AssetLookup> assets,
                                                     const ContextBuilder& build) {
    return start_context_build(std::move(assets), build).wait();
}

void setup_app(App& app, int argc, char** argv, const std::function<void(std::string_view)>& on_step) {
    auto server = VaduServerState::create();
    // The own command line is read before the state is registered: a forwarded request waits for
    // the state, so one that came during the build is closed unanswered when the process ends
    // here, rather than answered by a process that then ends.
    auto cli = desktop_cli::parse_process_args(argc, argv);
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) errors::fatal("Could not get working directory: " + ec.message());
    auto command = desktop_cli::command_from_cli(std::move(cli), cwd);
    if (!command) desktop_cli::exit_with_parse_error(command.error());
    app.manage(std::move(server));
    if (on_step) on_step("server state registered");
    desktop_app::spawn_shell_task(run_first_instance_command(app, std::move(*command)));
    if (on_step) on_step("first command started");
}

void run_application(int argc, char** argv, StartupOptions options) {
    // Answers go to pipes and sockets whose reader may be gone.
    std::signal(SIGPIPE, SIG_IGN);
    // The log goes to the log files only, from the log plugin's set-up on.
    logging::disable_stderr();
    errors::install_terminate_handler();
    // A second invocation needs nothing of what follows: its command line goes to the running
    // instance before any thread or file of this process exists. A plugin list of the caller's
    // own may hold no guard at all.
    if (!options.plugins) forward_to_running_instance();
    // Until the first command is done, its task and the listeners are all the shell runtime
    // runs (run_first_instance_command completes it).
    desktop_app::shell_runtime_starts_small();
    std::unique_ptr<runtime::asio::thread_pool> main_runtime;
    try {
        // It runs only the IPC event loop, which hands each call on to the shell runtime: two
        // threads are plenty, and each thread more is a cost of every start.
        main_runtime = std::make_unique<runtime::asio::thread_pool>(kMainRuntimeThreads);
    } catch (const std::exception& e) {
        errors::fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    run_app_body(argc, argv, main_runtime->get_executor(), std::move(options));
}

}  // namespace desktop_shell
