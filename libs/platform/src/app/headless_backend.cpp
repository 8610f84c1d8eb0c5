// The headless backend: the main thread runs a plain job queue and windows are records.
//
// A page load starts and finishes right after a window is created; show and focus are noted;
// destroy reports the window gone. With a control channel (a connected stream socket handed
// over as BackendOptions::headless_control_fd) the backend writes one JSON line per window
// event and takes a test's requests, one JSON line each:
//
//   out {"event":"window-created","label":"1","page":"index.html","inner_size":[600.0,472.0],
//        "min_inner_size":null,"resizable":true,"maximizable":false,"decorations":false,
//        "centered":true,"prevent_overflow_margin":0.0,"visible":false,"background":[47,48,47,255]}
//   out {"event":"page-load","label":"1","phase":"started"} (then "finished")
//   out {"event":"window-shown","label":"1"}, {"event":"window-focused","label":"1"},
//       {"event":"window-destroyed","label":"1"}
//   in  {"op":"close","label":"1"}              the user's close request
//   in  {"op":"invoke","id":7,"label":"1","command":"...","args":{...}}   a page call
//   out {"event":"invoke-answer","id":7,"ok":<value>} or {"event":"invoke-answer","id":7,"error":"..."}
//       (<value> is the answer's JSON text exactly as a page would get it)
//   out {"event":"opened","path":"/abs/path"}      a path opened with the default handler
//
// Lines that do not read as a request are ignored; a request for a window that is not there
// is ignored too (an invoke is answered with an error).

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/backend.hpp"
#include "platform/json_text.hpp"

namespace platform::app::detail {
namespace {

using nlohmann::ordered_json;

class HeadlessWindow;

// The main thread's job queue, the window records and the test's end of the control channel.
// Shared with the windows and with the thread that reads the requests, either of which may
// outlive the backend.
struct Shared {
    explicit Shared(int control_fd) : fd(control_fd) {
        if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ~Shared() {
        if (fd >= 0) ::close(fd);
    }

    // Any thread.
    void send(const ordered_json& line) { send_text(json_text(line)); }

    // One line of JSON text; any thread.
    void send_text(std::string text) {
        if (fd < 0) return;
        text += '\n';
        std::lock_guard lock(send_mutex);
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Any thread. Once the loop has ended a job is dropped at once.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            if (!closed) {
                jobs.push_back(std::move(job));
                job = nullptr;
            }
        }
        cv.notify_one();
    }

    // Drops what is queued and every later job.
    void close() {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(jobs);
    }

    std::function<void()> next_job() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return !jobs.empty(); });
        auto job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    const int fd;
    std::mutex send_mutex;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    std::map<std::string, HeadlessWindow*> windows;  // main thread
};

ordered_json size_json(const std::optional<LogicalSize>& size) {
    if (!size) return nullptr;
    return ordered_json::array({size->width, size->height});
}

ordered_json event(std::string_view name, std::string_view label) {
    ordered_json line = ordered_json::object();
    line["event"] = name;
    line["label"] = label;
    return line;
}

class HeadlessWindow final : public BackendWindow {
public:
    HeadlessWindow(std::shared_ptr<Shared> shared, std::string label, WindowEvents events)
        : shared_(std::move(shared)), label_(std::move(label)), events_(std::move(events)) {
        shared_->windows[label_] = this;
    }
    ~HeadlessWindow() override { forget(); }

    void show() override { shared_->send(event("window-shown", label_)); }
    void set_focus() override { shared_->send(event("window-focused", label_)); }
    void destroy() override {
        if (destroyed_) return;
        destroyed_ = true;
        forget();
        shared_->send(event("window-destroyed", label_));
        if (events_.destroyed) events_.destroyed();
    }

    const WindowEvents& events() const noexcept { return events_; }

private:
    void forget() {
        auto it = shared_->windows.find(label_);
        if (it != shared_->windows.end() && it->second == this) shared_->windows.erase(it);
    }

    std::shared_ptr<Shared> shared_;
    std::string label_;
    WindowEvents events_;
    bool destroyed_ = false;
};

HeadlessWindow* find_window(Shared& shared, const std::string& label) {
    auto it = shared.windows.find(label);
    return it == shared.windows.end() ? nullptr : it->second;
}

// One request of the test; main thread.
void serve(const std::shared_ptr<Shared>& shared, const nlohmann::json& request) {
    const auto op = request.value("op", std::string());
    const auto label = request.value("label", std::string());
    HeadlessWindow* window = find_window(*shared, label);
    if (op == "close") {
        if (window && window->events().close_requested) window->events().close_requested();
    } else if (op == "invoke") {
        const auto id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
        InvokeResolver resolver([weak = std::weak_ptr<Shared>(shared), id](Result<std::string, std::string> answer) {
            auto shared = weak.lock();
            if (!shared) return;
            std::string line = R"({"event":"invoke-answer","id":)" + json_text(id);
            if (answer) line += R"(,"ok":)" + *answer;  // the answer's own text, unchanged
            else line += R"(,"error":)" + json_text(nlohmann::json(answer.error()));
            shared->send_text(line + "}");
        });
        if (!window || !window->events().invoke) {
            resolver.reject("no window `" + label + "`");
            return;
        }
        window->events().invoke(request.value("command", std::string()),
                                request.contains("args") ? request["args"] : nlohmann::json::object(),
                                std::move(resolver));
    }
}

void read_requests(const std::shared_ptr<Shared>& shared) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(shared->fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            auto request = nlohmann::json::parse(std::string_view(buffer).substr(0, end), nullptr, false);
            buffer.erase(0, end + 1);
            if (request.is_object()) shared->post([shared, request = std::move(request)] { serve(shared, request); });
        }
    }
}

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(int control_fd) : shared_(std::make_shared<Shared>(control_fd)) {
        // The reader ends when either end of the channel is shut; the process may end first.
        if (shared_->fd >= 0) std::thread([shared = shared_] { read_requests(shared); }).detach();
    }

    ~HeadlessBackend() override {
        if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RD);
        // Jobs that never ran may hold windows, and windows hold the shared part.
        shared_->close();
    }

    std::string_view name() const noexcept override { return "headless"; }

    void post(std::function<void()> job) override { shared_->post(std::move(job)); }

    void run(std::function<void()> ready) override {
        ready();
        while (!quit_) shared_->next_job()();
        shared_->close();
    }

    void quit() override { quit_ = true; }

    Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                     WindowEvents events) override {
        auto window = std::make_unique<HeadlessWindow>(shared_, options.label, std::move(events));

        ordered_json line = event("window-created", options.label);
        line["page"] = options.page;
        line["inner_size"] = size_json(options.inner_size);
        line["min_inner_size"] = size_json(options.min_inner_size);
        line["resizable"] = options.resizable;
        line["maximizable"] = options.maximizable;
        line["decorations"] = options.decorations;
        line["centered"] = options.centered;
        line["prevent_overflow_margin"] =
            options.prevent_overflow_margin ? ordered_json(*options.prevent_overflow_margin) : ordered_json(nullptr);
        line["visible"] = options.visible;
        line["background"] = options.background ? ordered_json::array({options.background->r, options.background->g,
                                                                       options.background->b, options.background->a})
                                                : ordered_json(nullptr);
        shared_->send(line);

        // The page "loads" at once, after the build has returned.
        for (auto phase : {PageLoadEvent::Started, PageLoadEvent::Finished}) {
            post([shared = shared_, label = options.label, phase] {
                HeadlessWindow* w = find_window(*shared, label);
                if (!w) return;
                ordered_json load = event("page-load", label);
                load["phase"] = phase == PageLoadEvent::Started ? "started" : "finished";
                shared->send(load);
                if (w->events().page_load) w->events().page_load(phase);
            });
        }
        return std::unique_ptr<BackendWindow>(std::move(window));
    }

    Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) override {
        ordered_json line = ordered_json::object();
        line["event"] = "opened";
        line["path"] = std::filesystem::absolute(path).string();
        shared_->send(line);
        return {};
    }

private:
    std::shared_ptr<Shared> shared_;
    bool quit_ = false;  // main thread
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(const Context&, int control_fd) {
    return std::make_unique<HeadlessBackend>(control_fd);
}

}  // namespace platform::app::detail
