// The graphical backend: GTK 3 windows, each with one WebKit view, whose pages come from the
// context's asset table at "vadu://localhost/<page>" (page_scheme.cpp) and talk to the shell
// through the bridge (page_bridge.cpp).
//
// Threads: everything GTK runs on the main thread; post() queues jobs for it and wakes the
// loop with an idle source.

#include <cstdlib>
#include <utility>

#include "asset_serving.hpp"
#include "default_handler.hpp"
#include "locale_languages.hpp"
#include "logging/log.hpp"
#include "webkit.hpp"

namespace desktop_app::detail::webkit {

void Shared::post(std::function<void()> job) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        jobs.push_back(std::move(job));
        if (started && !drain_scheduled) schedule = drain_scheduled = true;
    }
    if (schedule) schedule_drain();
}

void Shared::schedule_drain() {
    auto* self = new std::shared_ptr<Shared>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Shared>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
}

void Shared::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(jobs);
        drain_scheduled = false;
    }
    for (auto& job : batch) job();
}

void Shared::close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(jobs);
}

void Shared::schedule_spare() {
    if (spare_view || spare_scheduled || closed) return;
    spare_scheduled = true;
    auto* self = new std::weak_ptr<Shared>(weak_from_this());
    // Idle and low: the window whose page has just loaded paints first.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
            if (!shared) return G_SOURCE_REMOVE;
            shared->spare_scheduled = false;
            if (shared->spare_view || shared->closed) return G_SOURCE_REMOVE;
            shared->spare_content = webkit_user_content_manager_new();
            shared->spare_view = make_view(*shared, shared->spare_content);
            g_object_ref_sink(shared->spare_view);
            shared->spare_ended = false;
            g_signal_connect(shared->spare_view, "web-process-terminated", G_CALLBACK(&Shared::on_spare_ended),
                             shared.get());
            // A script run in a view that has loaded nothing starts its page process without a
            // page: the window's own page is then its first, the only one in its history, and
            // loads in that process (which has shown no other page yet).
            webkit_web_view_evaluate_javascript(shared->spare_view, "0", -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
}

void Shared::on_spare_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Shared* self) {
    if (view != self->spare_view || self->spare_ended) return;
    self->spare_ended = true;
    logging::logf(logging::Level::Warn, kTarget,
                  "The page process of the spare view ended ({}); the next window starts its own",
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or terminated");
    // Dropped from the loop, not from within the view's own signal.
    auto* weak = new std::weak_ptr<Shared>(self->weak_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
            if (shared && shared->spare_ended) shared->drop_spare();
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
}

WebKitWebView* Shared::take_spare(WebKitUserContentManager*& content) {
    if (!spare_view) return nullptr;
    if (spare_ended) {
        drop_spare();
        return nullptr;
    }
    g_signal_handlers_disconnect_by_data(spare_view, this);
    content = std::exchange(spare_content, nullptr);
    return std::exchange(spare_view, nullptr);
}

void Shared::drop_spare() {
    spare_ended = false;
    if (spare_view) {
        g_signal_handlers_disconnect_by_data(spare_view, this);
        // Destroying it ends its page; our reference is the last one.
        gtk_widget_destroy(GTK_WIDGET(spare_view));
        g_object_unref(std::exchange(spare_view, nullptr));
    }
    if (spare_content) g_object_unref(std::exchange(spare_content, nullptr));
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

namespace {

// The start of the engine's warning when the toolkit has no GL (make_webkit_backend).
constexpr std::string_view kNoToolkitGl = "Disabled hardware acceleration because GTK failed to initialize GL";

WebKitWindow* find_window(Shared& shared, const std::string& label) {
    auto it = shared.windows.find(label);
    return it == shared.windows.end() ? nullptr : it->second;
}

// One request of the test; main thread.
void serve(const std::shared_ptr<Shared>& shared, const nlohmann::json& request) {
    const auto op = request.value("op", std::string());
    const auto label = request.value("label", std::string());
    const auto id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
    WebKitWindow* window = find_window(*shared, label);
    std::weak_ptr<ControlChannel> channel = shared->channel;
    if (op == "close") {
        if (window && window->events().close_requested) window->events().close_requested();
    } else if (op == "invoke") {
        InvokeResolver resolver([channel, id](errors::Result<std::string, std::string> answer) {
            if (auto c = channel.lock()) c->send_text(answer_line("invoke-answer", id, answer));
        });
        if (!window || !window->events().invoke) return resolver.reject("no window `" + label + "`");
        window->events().invoke(request.value("command", std::string()),
                                request.contains("args") ? request["args"] : nlohmann::json::object(),
                                std::move(resolver), true);
    } else if (op == "eval") {
        auto done = [channel, id](errors::Result<std::string, std::string> answer) {
            if (auto c = channel.lock()) c->send_text(answer_line("eval-answer", id, answer));
        };
        if (!window) return done(errors::err("no window `" + label + "`"));
        window->evaluate(request.value("script", std::string()), std::move(done));
    } else if (op == "hold-scripts") {
        shared->hold_scripts = request.value("hold", true);
        nlohmann::ordered_json line{{"event", "hold-scripts"}, {"hold", shared->hold_scripts}};
        shared->channel->send(line);
    } else if (op == "release-scripts") {
        if (window) window->release_scripts();
    } else if (op == "dialog-answer") {
        auto it = shared->dialogs.find(request.value("id", std::uint64_t{0}));
        if (it == shared->dialogs.end()) return;
        auto give = std::move(it->second);
        shared->dialogs.erase(it);
        give(request.contains("answer") ? request["answer"] : nlohmann::json(nullptr));
    }
}

// The web engine's data (local storage) lies in the application's data folder, apart for each
// identifier: "<local data>/<identifier>/webview".
WebKitWebContext* make_web_context(const Context& context) {
    std::string base;
    if (auto data = local_data_dir()) base = (*data / context.identifier / "webview").string();
    WebKitWebsiteDataManager* data_manager =
        base.empty() ? webkit_website_data_manager_new_ephemeral()
                     : webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                                       "base-cache-directory", (base + "/cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The pages' languages (navigator.languages, Accept-Language) are the user's, from the locale
    // environment; left to itself the engine names the C locale's language "C".
    const std::vector<std::string> languages = locale_languages([](const char* name) { return std::getenv(name); });
    std::vector<const gchar*> names;
    names.reserve(languages.size() + 1);
    for (const auto& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context, names.data());
    return web_context;
}

class WebKitBackend final : public Backend {
public:
    explicit WebKitBackend(const BackendSetup& setup) : shared_(std::make_shared<Shared>()) {
        shared_->context = setup.context;
        shared_->channel = std::make_shared<ControlChannel>(setup.control_fd);
        shared_->init_scripts = setup.init_scripts;
        shared_->web_context = make_web_context(*setup.context);
        const std::vector<std::string> languages = locale_languages([](const char* name) { return std::getenv(name); });
        if (!languages.empty()) shared_->page_language = primary_language(languages.front());
        const std::string scheme(kPageScheme);
        webkit_web_context_register_uri_scheme(shared_->web_context, scheme.c_str(), &serve_asset, shared_.get(),
                                               nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared_->web_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        ControlChannel::start_reader(shared_->channel, [weak = std::weak_ptr<Shared>(shared_)](nlohmann::json request) {
            if (auto shared = weak.lock()) {
                shared->post([weak, request = std::move(request)] {
                    if (auto s = weak.lock()) serve(s, request);
                });
            }
        });
    }

    ~WebKitBackend() override {
        shared_->channel->shutdown_reading();
        shared_->close();
    }

    std::string_view name() const noexcept override { return "webkit"; }

    void post(std::function<void()> job) override { shared_->post(std::move(job)); }

    void run(std::function<void()> ready) override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->started = true;
            shared_->drain_scheduled = true;  // the first idle drains after `ready`
        }
        auto* first = new std::function<void()>([this, ready = std::move(ready)] {
            ready();
            shared_->drain();
        });
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            first, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        gtk_main();
        shared_->close();
        shared_->drop_spare();
        shared_->dialogs.clear();
    }

    void quit() override { gtk_main_quit(); }

    errors::Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                              WindowEvents events) override {
        shared_->channel->send(window_created_event(options));
        return std::unique_ptr<BackendWindow>(std::make_unique<WebKitWindow>(shared_, options, std::move(events)));
    }

    errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) override {
        return launch_default_handler(path);
    }

    errors::Result<void, std::string> open_url(const std::string& url) override {
        return launch_default_handler_for_uri(url);
    }

private:
    std::shared_ptr<Shared> shared_;
};

std::unique_ptr<Backend> make_webkit_backend(const BackendSetup& setup) {
    // The windows draw no GL of their own (the views paint without the GPU), so GDK need not
    // open the display's GL: its probe makes a GL context, on a software GL with a thread per
    // core. GDK reads GDK_GL only here; the programs that the process starts later (the engine's
    // processes, the default handlers) get the environment as it was. One who sets GDK_GL keeps
    // their choice.
    const bool gl_set = g_getenv("GDK_GL") != nullptr;
    if (!gl_set) g_setenv("GDK_GL", "disable", TRUE);
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (!gl_set) g_unsetenv("GDK_GL");
    if (!opened) return nullptr;
    // The engine then reports at its start that the toolkit has no GL, as a warning on the
    // standard error; it is the choice above, not a fault, and goes to the log.
    if (!gl_set) {
        g_log_set_handler(
            nullptr, G_LOG_LEVEL_WARNING,
            [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
                if (message && std::string_view(message).starts_with(kNoToolkitGl)) {
                    logging::logf(logging::Level::Debug, kTarget, "{}", message);
                    return;
                }
                g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
    }
    return std::make_unique<WebKitBackend>(setup);
}

}  // namespace
}  // namespace desktop_app::detail::webkit

// The module's one entry: the core finds it by name once it has loaded the module.
extern "C" __attribute__((visibility("default"))) desktop_app::detail::GraphicalBackendFactory
desktop_app_graphical_backend() {
    return &desktop_app::detail::webkit::make_webkit_backend;
}
