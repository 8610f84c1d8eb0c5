// The backend that is chosen when the first window is built, and the loading of the graphical
// backend's module.
//
// A process that never shows a window (one that forwards its command line, a server without
// windows, `window list`) then never maps the toolkit and the web engine: until the first window,
// the main thread runs a plain job queue. The first create_window loads the module and lets it
// open its display; when none can be opened the headless backend takes over, as it would have
// at the build. The chosen backend gets the jobs queued so far, in their order, before any job
// posted later, and runs the loop from then on.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include "backend.hpp"
#include "logging/log.hpp"

namespace desktop_app::detail {
namespace {

constexpr std::string_view kDeferredLog = "desktop_app";

class DeferredBackend final : public Backend {
public:
    DeferredBackend(const BackendSetup& setup, GraphicalBackendLoader load)
        : context_(setup.context),
          init_scripts_(setup.init_scripts),
          control_fd_(setup.control_fd),
          load_(std::move(load)) {
        if (control_fd_ >= 0) ::fcntl(control_fd_, F_SETFD, FD_CLOEXEC);
    }

    ~DeferredBackend() override {
        std::deque<std::function<void()>> dropped;
        std::unique_ptr<Backend> chosen;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(jobs_);
            chosen = std::move(chosen_);
        }
        // The chosen backend's own end closes its descriptor; an unused one is closed here.
        if (!chosen && control_fd_ >= 0) ::close(control_fd_);
    }

    std::string_view name() const noexcept override {
        std::lock_guard lock(mutex_);
        return chosen_ ? chosen_->name() : std::string_view("deferred");
    }

    void post(std::function<void()> job) override {
        Backend* chosen = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            if (!chosen_) {
                jobs_.push_back(std::move(job));
                cv_.notify_one();
                return;
            }
            chosen = chosen_.get();
        }
        // The chosen backend lives as long as this one.
        chosen->post(std::move(job));
    }

    void run(std::function<void()> ready) override {
        ready();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return quit_ || chosen_ || !jobs_.empty(); });
                if (quit_ || chosen_) break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
        // A quit before the hand-over ends the loop here; one after it goes to the chosen backend.
        Backend* next = nullptr;
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            if (!quit_ && chosen_) {
                handed_over_ = true;
                next = chosen_.get();
            } else {
                closed_ = true;
                dropped.swap(jobs_);
            }
        }
        if (next) next->run([] {});
    }

    void quit() override {
        Backend* chosen = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!handed_over_) {
                quit_ = true;
                cv_.notify_all();
                return;
            }
            chosen = chosen_.get();
        }
        chosen->quit();
    }

    errors::Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                              WindowEvents events) override {
        if (!chosen_here_) {
            if (auto chosen = choose(); !chosen) return errors::err(chosen.error());
        }
        return chosen_here_->create_window(options, std::move(events));
    }

    errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) override {
        if (Backend* chosen = current()) return chosen->open_with_default_handler(path);
        return errors::err(std::string("no window has been opened"));
    }

    errors::Result<void, std::string> open_url(const std::string& url) override {
        if (Backend* chosen = current()) return chosen->open_url(url);
        return errors::err(std::string("no window has been opened"));
    }

private:
    Backend* current() const {
        std::lock_guard lock(mutex_);
        return chosen_.get();
    }

    // Main thread.
    errors::Result<void, std::string> choose() {
        if (failure_) return errors::err(*failure_);
        BackendSetup setup{context_, init_scripts_, control_fd_};
        std::unique_ptr<Backend> chosen;
        if (auto factory = load_()) {
            chosen = (*factory)(setup);
            if (!chosen)
                logging::log(logging::Level::Info, kDeferredLog,
                             "No display could be opened: the windows are headless");
        } else {
            logging::log(logging::Level::Error, kDeferredLog,
                         "The graphical backend cannot be loaded: " + factory.error());
            failure_ = "the graphical backend cannot be loaded: " + factory.error();
            return errors::err(*failure_);
        }
        if (!chosen) chosen = make_headless_backend(setup);
        control_fd_ = -1;  // the chosen backend's now
        std::lock_guard lock(mutex_);
        for (auto& job : jobs_) chosen->post(std::move(job));
        jobs_.clear();
        chosen_here_ = chosen.get();
        chosen_ = std::move(chosen);
        return {};
    }

    const Context* context_;
    std::vector<std::string> init_scripts_;
    int control_fd_;
    GraphicalBackendLoader load_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::unique_ptr<Backend> chosen_;
    bool closed_ = false;
    bool quit_ = false;         // before the hand-over
    bool handed_over_ = false;  // the chosen backend runs the loop
    // Main thread:
    Backend* chosen_here_ = nullptr;
    std::optional<std::string> failure_;
};

}  // namespace

bool display_named(const std::function<const char*(const char*)>& getenv) {
    const auto set = [&getenv](const char* name) {
        const char* value = getenv(name);
        return value && *value;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("GDK_BACKEND")) return true;
    // The toolkit's Wayland backend also tries the default socket of the session.
    const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || *runtime_dir != '/') return false;
    struct stat info {};
    return ::stat((std::string(runtime_dir) + "/wayland-0").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

errors::Result<GraphicalBackendFactory, std::string> load_graphical_backend(const std::filesystem::path& path) {
    // The module stays loaded for the rest of the process (its code runs the windows).
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char* why = ::dlerror();
        return errors::err(std::string(why ? why : "dlopen failed"));
    }
    auto* entry = reinterpret_cast<GraphicalBackendEntry>(::dlsym(module, kGraphicalBackendEntry));
    if (!entry) return errors::err(path.string() + " has no " + kGraphicalBackendEntry);
    return entry();
}

std::unique_ptr<Backend> make_deferred_backend(const BackendSetup& setup, GraphicalBackendLoader load) {
    return std::make_unique<DeferredBackend>(setup, std::move(load));
}

}  // namespace desktop_app::detail
