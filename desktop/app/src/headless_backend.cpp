// The headless backend: the main thread runs a plain job queue and windows are records.
//
// A page load starts and finishes right after a window is created; show, focus and the other
// window operations are noted on the control channel (control_channel.hpp); destroy reports
// the window gone. A window has no page, so an event reaches no listener. A dialog waits for
// the test's answer on the control channel, and is answered as closed at once without one.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "backend.hpp"
#include "control_channel.hpp"

namespace desktop_app::detail {
namespace {

using nlohmann::ordered_json;

// Declared early because the window table in Shared stores plain pointers to windows. The table
// does not own them: a window enters itself when constructed and leaves in destroy() or its
// destructor.
class HeadlessWindow;

// The main thread's job queue, the window records, the open dialogs and the channel. Shared
// with the windows and with the channel's reader, either of which may outlive the backend.
struct Shared {
    explicit Shared(int control_fd) : channel(std::make_shared<ControlChannel>(control_fd)) {}

    // Any thread. Once the loop has ended a job is dropped at once.
    void post(std::function<void()> job) {
        {
            // A refused job stays in the parameter and is destroyed after the lock is released.
            // Its captures may run destructors that post again, which would deadlock on this
            // non-recursive mutex.
            std::lock_guard lock(mutex);
            if (!closed) {
                jobs.push_back(std::move(job));
                // A moved-from function has an unspecified value; clearing it makes sure nothing
                // of the queued job is left here.
                job = nullptr;
            }
        }
        cv.notify_one();
    }

    // Drops what is queued and every later job.
    void close() {
        // Declared before the lock so that it is destroyed after it: the dropped jobs' captures
        // are released with the mutex free. A second call finds an empty queue and does no harm.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(jobs);
    }

    // Blocks until there is a job and returns it, so the caller runs it without the mutex and the
    // job may post more. The wait looks only at the queue, not at `closed` or the backend's
    // `quit_`.
    std::function<void()> next_job() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return !jobs.empty(); });
        auto job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    std::shared_ptr<ControlChannel> channel;
    // Guards `jobs` and `closed` only; the window and dialog tables have no lock and rely on being
    // used on the main thread.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    // Main thread:
    std::map<std::string, HeadlessWindow*> windows;
    // Open dialogs by id, each with the function that turns the test's JSON answer into the
    // caller's type. An entry goes when it is answered or when the loop ends.
    std::map<std::uint64_t, std::function<void(const nlohmann::json&)>> dialogs;
    // Starts at 1 because serve() reads a missing id as 0, which must not match a dialog.
    std::uint64_t next_dialog = 1;
};

// A window that exists only as a label, a size and two flags. Operations change those or write a
// line to the channel; the events given at construction are called from destroy(), from serve()
// and from the page-load jobs.
class HeadlessWindow final : public BackendWindow {
public:
    HeadlessWindow(std::shared_ptr<Shared> shared, const WindowOptions& options, WindowEvents events)
        : shared_(std::move(shared)), label_(options.label), events_(std::move(events)), size_(options.inner_size) {
        shared_->windows[label_] = this;
    }
    // Only leaves the table: destruction without destroy() sends no line and does not call
    // `destroyed`.
    ~HeadlessWindow() override { forget(); }

    void show() override { note("window-shown"); }
    void set_focus() override { note("window-focused"); }
    void destroy() override {
        if (destroyed_) return;
        // Set before anything is reported, so a repeated or nested call returns at once. The
        // window also leaves the table before the core hears of it, so a lookup by label from the
        // handler no longer finds it.
        destroyed_ = true;
        forget();
        note("window-destroyed");
        if (events_.destroyed) events_.destroyed();
    }

    void set_title(const std::string& title) override {
        auto line = window_event("title", label_);
        line["title"] = title;
        shared_->channel->send(line);
    }
    errors::Result<void, std::string> set_icon(const std::filesystem::path& path) override {
        std::error_code ec;
        // With the `error_code` overload a path that cannot be examined counts as no file instead
        // of throwing.
        if (!std::filesystem::is_regular_file(path, ec)) return errors::err("no image file at " + path.string());
        auto line = window_event("icon", label_);
        line["path"] = path.string();
        shared_->channel->send(line);
        return {};
    }
    void set_closable(bool closable) override {
        auto line = window_event("closable", label_);
        line["closable"] = closable;
        shared_->channel->send(line);
    }
    void maximize() override {
        maximized_ = true;
        note("maximize");
    }
    void unmaximize() override {
        maximized_ = false;
        note("unmaximize");
    }
    void minimize() override { note("minimize"); }
    void start_dragging() override { note("start-dragging"); }
    bool is_maximized() const override { return maximized_; }
    // The size from the options; maximize() and unmaximize() leave it as it is.
    LogicalSize inner_size() const override { return size_; }

    void emit(const std::string& event, const nlohmann::json& payload,
              std::function<void(std::size_t)> delivered) override {
        auto line = window_event("page-event", label_);
        line["name"] = event;
        line["payload"] = payload;
        shared_->channel->send(line);
        // Posted instead of called, so the callback runs from the loop after emit() has returned.
        if (delivered) shared_->post([delivered = std::move(delivered)] { delivered(0); });
    }

    void message_dialog(const MessageDialog& dialog, MessageAnswer answer) override {
        ordered_json shown = ordered_json::object();
        shown["type"] = "message";
        shown["title"] = dialog.title;
        shown["message"] = dialog.message;
        shown["kind"] = dialog.kind == MessageDialog::Kind::Info      ? "info"
                        : dialog.kind == MessageDialog::Kind::Warning ? "warning"
                                                                      : "error";
        shown["buttons"] = dialog.buttons;
        const std::size_t buttons = dialog.buttons.size();
        wait_for_answer(std::move(shown), [answer = std::move(answer), buttons](const nlohmann::json& a) {
            // Only an unsigned index below the button count is passed on. With two buttons, 0 and
            // 1 are choices, while 2, -1, null or a string count as no answer.
            if (a.is_number_unsigned() && a.get<std::size_t>() < buttons) answer(a.get<std::size_t>());
            else answer(std::nullopt);
        });
    }

    void file_dialog(const FileDialog& dialog, FileAnswer answer) override {
        ordered_json shown = ordered_json::object();
        shown["type"] = dialog.mode == FileDialog::Mode::Open ? "open" : "save";
        shown["title"] = dialog.title;
        ordered_json filters = ordered_json::array();
        for (const auto& f : dialog.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        shown["filters"] = filters;
        shown["multiple"] = dialog.multiple;
        shown["directory"] = dialog.directory;
        shown["default_path"] = dialog.default_path;
        wait_for_answer(std::move(shown), [answer = std::move(answer)](const nlohmann::json& a) {
            // Null or another non-array means no choice, whereas `[]` gives an empty list. Entries
            // that are not strings are skipped: `["/a", 5]` gives the one path `/a`.
            if (!a.is_array()) return answer(std::nullopt);
            std::vector<std::filesystem::path> paths;
            for (const auto& p : a) {
                if (p.is_string()) paths.emplace_back(p.get<std::string>());
            }
            answer(std::move(paths));
        });
    }

    const WindowEvents& events() const noexcept { return events_; }

private:
    void note(std::string_view name) { shared_->channel->send(window_event(name, label_)); }

    void wait_for_answer(ordered_json shown, std::function<void(const nlohmann::json&)> give) {
        if (!shared_->channel->active()) {
            // Without a channel nobody could answer. Null makes both kinds of dialog report no
            // choice, and posting it lets the caller return first.
            shared_->post([give = std::move(give)] { give(nullptr); });
            return;
        }
        const std::uint64_t id = shared_->next_dialog++;
        shared_->dialogs.emplace(id, std::move(give));
        ordered_json line = ordered_json::object();
        line["event"] = "dialog";
        line["id"] = id;
        line["label"] = label_;
        line["dialog"] = std::move(shown);
        shared_->channel->send(line);
    }

    void forget() {
        auto it = shared_->windows.find(label_);
        // A newer window with the same label may have replaced this entry in its constructor; the
        // pointer check keeps an older window from removing it.
        if (it != shared_->windows.end() && it->second == this) shared_->windows.erase(it);
    }

    std::shared_ptr<Shared> shared_;
    std::string label_;
    WindowEvents events_;
    LogicalSize size_;
    bool maximized_ = false;
    bool destroyed_ = false;
};

HeadlessWindow* find_window(Shared& shared, const std::string& label) {
    auto it = shared.windows.find(label);
    return it == shared.windows.end() ? nullptr : it->second;
}

// One request of the test; main thread.
void serve(const std::shared_ptr<Shared>& shared, const nlohmann::json& request) {
    // Absent keys read as empty strings, and an `op` that matches no branch is ignored.
    const auto op = request.value("op", std::string());
    const auto label = request.value("label", std::string());
    HeadlessWindow* window = find_window(*shared, label);
    if (op == "close") {
        if (window && window->events().close_requested) window->events().close_requested();
    } else if (op == "invoke") {
        const auto id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
        // The resolver may be kept long after this call, so it holds the channel weakly: an answer
        // that comes when the channel is gone is dropped, and a pending call does not keep the
        // descriptor open.
        InvokeResolver resolver([channel = std::weak_ptr<ControlChannel>(shared->channel),
                                 id](errors::Result<std::string, std::string> answer) {
            if (auto c = channel.lock()) c->send_text(answer_line("invoke-answer", id, answer));
        });
        if (!window || !window->events().invoke) {
            resolver.reject("no window `" + label + "`");
            return;
        }
        window->events().invoke(request.value("command", std::string()),
                                request.contains("args") ? request["args"] : nlohmann::json::object(),
                                std::move(resolver), true);
    } else if (op == "dialog-answer") {
        const auto id = request.value("id", std::uint64_t{0});
        auto it = shared->dialogs.find(id);
        if (it == shared->dialogs.end()) return;
        // Taken out of the table before it is called, so a second answer with the same id finds
        // nothing and the function may itself open a new dialog.
        auto give = std::move(it->second);
        shared->dialogs.erase(it);
        give(request.contains("answer") ? request["answer"] : nlohmann::json(nullptr));
    }
}

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(int control_fd) : shared_(std::make_shared<Shared>(control_fd)) {
        // The callback runs on the reader's thread, so it only posts; serve() then runs on the
        // main thread, which the tables need. Weak pointers keep the reader from prolonging the
        // shared part's life, and keep a queued request from holding the very queue it sits in.
        ControlChannel::start_reader(shared_->channel, [weak = std::weak_ptr<Shared>(shared_)](nlohmann::json request) {
            if (auto shared = weak.lock()) {
                shared->post([weak, request = std::move(request)] {
                    if (auto s = weak.lock()) serve(s, request);
                });
            }
        });
    }

    ~HeadlessBackend() override {
        shared_->channel->shutdown_reading();
        // Jobs that never ran may hold windows, and windows hold the shared part.
        shared_->close();
    }

    std::string_view name() const noexcept override { return "headless"; }

    void post(std::function<void()> job) override { shared_->post(std::move(job)); }

    // Jobs posted before run() wait until `ready` has returned. The flag is checked between jobs,
    // so a job that calls quit() still finishes, and those behind it are dropped by close().
    void run(std::function<void()> ready) override {
        ready();
        while (!quit_) shared_->next_job()();
        shared_->close();
        // Dialogs still open are released without an answer.
        shared_->dialogs.clear();
    }

    // A plain flag that wakes nobody: it must be set on the main thread, from `ready` or a job,
    // since a loop waiting in next_job() would not notice it.
    void quit() override { quit_ = true; }

    errors::Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                              WindowEvents events) override {
        auto window = std::make_unique<HeadlessWindow>(shared_, options, std::move(events));
        shared_->channel->send(window_created_event(options));

        // The page "loads" at once, after the build has returned.
        for (auto phase : {PageLoadEvent::Started, PageLoadEvent::Finished}) {
            // Looks the window up by label when the job runs, because it may have been destroyed
            // since; the phase is then skipped. The job holds the shared part, which holds the
            // queue, and this cycle ends when the job runs or close() drops it.
            post([shared = shared_, label = options.label, phase] {
                HeadlessWindow* w = find_window(*shared, label);
                if (!w) return;
                auto load = window_event("page-load", label);
                load["phase"] = phase == PageLoadEvent::Started ? "started" : "finished";
                shared->channel->send(load);
                if (w->events().page_load) w->events().page_load(phase);
            });
        }
        return std::unique_ptr<BackendWindow>(std::move(window));
    }

    // Opens nothing and does not check that the path exists. It uses only the channel, whose sends
    // are locked, so it fits calls from any thread.
    errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) override {
        ordered_json line = ordered_json::object();
        line["event"] = "opened";
        line["path"] = std::filesystem::absolute(path).string();
        shared_->channel->send(line);
        return {};
    }

    errors::Result<void, std::string> open_url(const std::string& url) override {
        ordered_json line = ordered_json::object();
        line["event"] = "opened-url";
        line["url"] = url;
        shared_->channel->send(line);
        return {};
    }

private:
    std::shared_ptr<Shared> shared_;
    bool quit_ = false;  // main thread
};

}  // namespace

// Only the descriptor is used, and the backend's channel takes it over; with no page there is
// nothing to run the init scripts in.
std::unique_ptr<Backend> make_headless_backend(const BackendSetup& setup) {
    return std::make_unique<HeadlessBackend>(setup.control_fd);
}

}  // namespace desktop_app::detail
