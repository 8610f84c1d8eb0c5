#pragma once
// The graphical backend's own parts: the state that its windows share, the window, and the
// pieces that the files of this folder give each other. Everything here runs on the main
// thread unless it says otherwise.
//
//   backend.cpp      the backend: the loop, posted jobs, the engine's context, the test's requests
//   window.cpp       a GTK window with one WebKit view: building, size, state, its signals
//   page_scheme.cpp  the page files served from the asset table
//   page_bridge.cpp  window.__VADU__: page calls, native events, the test's scripts
//   navigation.cpp   where a page may go
//   dialogs.cpp      message and file dialogs
//   dragging.cpp     moving a window by a page's drag region
//   bridge.js        the page side of the bridge (embedded at build time)

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.hpp"
#include "control_channel.hpp"

namespace desktop_app::detail::webkit {

inline constexpr std::string_view kTarget = "desktop_app::webkit";
inline constexpr const char* kHandlerName = "vadu";

// The page side of the bridge (bridge.js). It keeps its own copies of what it uses, so that
// page scripts that replace JSON or Promise methods later cannot reach into it.
extern const std::string_view kBridgeScript;

class WebKitWindow;

// The backend's state that windows, scheme requests and the channel's reader share.
struct Shared : std::enable_shared_from_this<Shared> {
    const Context* context = nullptr;
    std::shared_ptr<ControlChannel> channel;
    WebKitWebContext* web_context = nullptr;
    std::vector<std::string> init_scripts;
    // The primary subtag of the pages' first language ("en"), for a window's own page file.
    std::string page_language;
    // The test's hold on page scripts (the control channel's "hold-scripts"): a window built
    // while it is on gets its pages' scripts only once the test releases them.
    bool hold_scripts = false;

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool started = false;
    bool drain_scheduled = false;
    bool closed = false;

    // Main thread:
    std::map<std::string, WebKitWindow*> windows;
    std::map<std::uint64_t, std::function<void(const nlohmann::json&)>> dialogs;
    std::uint64_t next_dialog = 1;
    // The view that the next window takes, made once a page has loaded so that it costs the
    // first window nothing: its page process already runs (with no page yet), which a new view
    // would otherwise start on the way to the next window. Both hold a reference of their own.
    // A spare whose page process has ended (killed, crashed, out of memory) is dropped: the next
    // window makes its view the normal way, and its page's load makes a new spare.
    WebKitWebView* spare_view = nullptr;
    WebKitUserContentManager* spare_content = nullptr;
    bool spare_scheduled = false;
    bool spare_ended = false;

    // Any thread.
    void post(std::function<void()> job);
    void schedule_drain();
    void drain();
    void close();
    // Makes the spare view soon (when there is none and none is on its way); main thread.
    void schedule_spare();
    // Drops the spare view, stopping its page process; main thread.
    void drop_spare();
    // The spare view for a new window (with its user content in `content`), or null when there
    // is none or its page process has ended; main thread.
    WebKitWebView* take_spare(WebKitUserContentManager*& content);
    static void on_spare_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Shared* self);

    // A dialog that the test may answer on the channel; main thread.
    void report_dialog(std::string_view label, nlohmann::ordered_json shown,
                       std::function<void(const nlohmann::json&)> give);
};

class WebKitWindow final : public BackendWindow {
public:
    WebKitWindow(std::shared_ptr<Shared> shared, const WindowOptions& options, WindowEvents events);
    ~WebKitWindow() override;

    void show() override;
    void set_focus() override;
    void destroy() override;
    void set_title(const std::string& title) override;
    errors::Result<void, std::string> set_icon(const std::filesystem::path& path) override;
    void set_closable(bool closable) override;
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    void start_dragging() override;
    bool is_maximized() const override;
    LogicalSize inner_size() const override;
    void emit(const std::string& event, const nlohmann::json& payload,
              std::function<void(std::size_t)> delivered) override;
    void message_dialog(const MessageDialog& dialog, MessageAnswer answer) override;
    void file_dialog(const FileDialog& dialog, FileAnswer answer) override;

    // A request of the test: run `script` as the body of an async function in the page.
    void evaluate(const std::string& script, std::function<void(errors::Result<std::string, std::string>)> done);

    const WindowEvents& events() const noexcept { return events_; }
    WebKitWebView* view() const noexcept { return view_; }

    // A request of the page scheme for the file `path` that waits, when this window's scripts are
    // held and `path` is a script, until the test releases them: true when it was taken to wait.
    bool hold(WebKitURISchemeRequest* request, std::string_view path);
    // The test's release of the window's scripts: the held requests are served, in their order,
    // and none is held from now on.
    void release_scripts();

private:
    void build(const WindowOptions& options);
    // The user content of the view (content_): the bridge's message handler, the bridge, then
    // the plugins' page scripts.
    void install_bridge();
    static int side(double logical);
    static LogicalSize clamp_to_work_area(LogicalSize size, double margin);
    void add_script(const std::string& source);
    // The window manager's functions: everything, less maximise and close where they are off.
    void apply_functions();
    void forget();
    void run_dialog(GtkWidget* widget, std::function<void(gint)> on_response);

    // --- Signals (main thread) ---
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               WebKitWindow* self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, WebKitWindow* self);
    static void on_destroy(GtkWidget*, WebKitWindow* self);
    static void on_realize(GtkWidget*, WebKitWindow* self);
    static gboolean on_map(GtkWidget* widget, GdkEvent*, WebKitWindow* self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, WebKitWindow* self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, WebKitWindow* self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitWindow* self);
    // Pages navigate only within the application's own origin and open no windows.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     WebKitWindow*);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, WebKitWindow* self);

    std::shared_ptr<Shared> shared_;
    std::string label_;
    std::string page_;
    WindowEvents events_;
    bool maximizable_;
    bool closable_ = true;
    LogicalSize last_size_{};
    // The view was the spare and no page of the window has loaded yet: should its page process
    // end before the window's first load, that is the spare's process, and the page loads again
    // in a new one.
    bool first_load_in_spare_ = false;
    // Built while the test held the pages' scripts, and not released yet; the requests waiting.
    bool holding_scripts_ = false;
    std::vector<WebKitURISchemeRequest*> held_;    // a reference each
    WebKitUserContentManager* content_ = nullptr;  // owned
    WebKitWebView* view_ = nullptr;                // owned by window_
    GtkWidget* window_ = nullptr;
};

// A view of the engine's context with the windows' settings and `content` as its user content.
WebKitWebView* make_view(const Shared& shared, WebKitUserContentManager* content);

// The page's address: "vadu://localhost/<page>".
std::string page_uri(std::string_view page);

// A window's view carries its page ("index.html") and its own version of it (WindowOptions'
// page_file) for the page scheme, as strings under these keys.
inline constexpr const char* kViewPageKey = "vadu-page";
inline constexpr const char* kViewPageFileKey = "vadu-page-file";
// Whether `uri` lies in the application's own origin.
bool is_own_uri(const char* uri);
// The error's message (or "unknown error"); frees the error.
std::string take_error(GError* error);

// Serves one request of the page scheme from the asset table; `data` is the Shared.
void serve_asset(WebKitURISchemeRequest* request, gpointer data);

}  // namespace desktop_app::detail::webkit
