// The graphical backend: GTK 3 windows, each with one WebKit view.
//
// Pages come from the context's asset table through the scheme "vadu" (registered as secure, so
// that pages are a secure context, and as CORS-enabled, so that module scripts load), at
// "vadu://localhost/<page>"; every file is brotli-decompressed here and served with its MIME
// type, HTML pages with the context's Content-Security-Policy. A view navigates nowhere else
// and opens no other window.
//
// The bridge is a user script run at document start in the top frame (bridge_script below):
// window.__VADU__.invoke posts {command, payload} as JSON text to the script-message handler
// "vadu", whose reply is the JSON text {"ok": value} or {"err": text}. The plugins' own page
// scripts follow it. Native events reach the page by evaluating __VADU__.emit(...), which
// answers the number of listeners.
//
// Threads: everything GTK runs on the main thread; post() queues jobs for it and wakes the
// loop with an idle source.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "asset_serving.hpp"
#include "backend.hpp"
#include "control_channel.hpp"
#include "text/json_text.hpp"
#include "logging/log.hpp"

namespace desktop_app::detail {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kTarget = "platform::app::webkit";
// The bridge script reaches this handler as window.webkit.messageHandlers.vadu, so a change of the
// name here needs the same change in kBridgeScript.
constexpr const char* kHandlerName = "vadu";
// The start of the engine's warning when the toolkit has no GL (make_webkit_backend).
constexpr std::string_view kNoToolkitGl = "Disabled hardware acceleration because GTK failed to initialize GL";

// The page side of the bridge. It keeps its own copies of what it uses, so that page scripts
// that replace JSON or Promise methods later cannot reach into it.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__VADU__) return;
  const channel = window.webkit.messageHandlers.vadu;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  const listeners = new Map();
  const bridge = {
    invoke(command, payload) {
      let text;
      try {
        text = stringify({ command: String(command), payload: payload === undefined ? {} : payload });
      } catch (e) {
        return Promise.reject(toText(e));
      }
      return new Promise((resolve, reject) => {
        post(text).then(
          (answer) => {
            let a;
            try {
              a = parse(answer);
            } catch (e) {
              reject("the shell's answer does not read as JSON");
              return;
            }
            if (a !== null && typeof a === "object" && "ok" in a) resolve(a.ok);
            else reject(a !== null && typeof a === "object" && typeof a.err === "string" ? a.err : "no answer");
          },
          (e) => reject(toText(e)),
        );
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (typeof handler !== "function") throw new TypeError("the handler is not a function");
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event, payload) {
      const set = listeners.get(String(event));
      if (!set) return 0;
      let n = 0;
      for (const handler of Array.from(set)) {
        n++;
        try {
          handler(payload);
        } catch (e) {
          setTimeout(() => {
            throw e;
          });
        }
      }
      return n;
    },
  };
  Object.defineProperty(window, "__VADU__", { value: Object.freeze(bridge), configurable: false, writable: false });
})();)JS";

std::string page_uri(std::string_view page) {
    std::string uri(kPageOrigin);
    uri += '/';
    uri += page.starts_with('/') ? page.substr(1) : page;
    return uri;
}

bool is_own_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    const std::string origin = std::string(kPageOrigin) + "/";
    return text.starts_with(origin);
}

// Takes ownership of the error, which the caller must not use or free afterwards. Null is accepted
// and gives the fallback text.
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

struct Shared;
// Shared keeps pointers to windows and the windows keep Shared alive, so the name has to be known
// before either is defined.
class WebKitWindow;

// The backend's state that windows, scheme requests and the channel's reader share.
struct Shared : std::enable_shared_from_this<Shared> {
    // A borrowed pointer: the setup's context must stay alive as long as windows and scheme
    // requests can use it.
    const Context* context = nullptr;
    std::shared_ptr<ControlChannel> channel;
    WebKitWebContext* web_context = nullptr;
    // Page scripts added to each view after the bridge, in this order (see WebKitWindow::build).
    std::vector<std::string> init_scripts;

    // Guards the queue and the three flags below. The maps further down have no lock, because only
    // the main thread touches them.
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    // Set by WebKitBackend::run. Until then post() only queues, since no loop runs that could
    // drain.
    bool started = false;
    // True while an idle source that will drain is pending, so that a burst of posts adds a single
    // source: three posts before the loop gets its turn make one drain with three jobs.
    bool drain_scheduled = false;
    // Set once by close() and never cleared; from then on post() drops its job without a word.
    bool closed = false;

    // Main thread:
    std::map<std::string, WebKitWindow*> windows;
    // The test's answers that are still awaited, by dialog id. serve() takes an entry out when it
    // uses it.
    std::map<std::uint64_t, std::function<void(const nlohmann::json&)>> dialogs;
    // Starts at 1, which leaves 0 free: serve() reads a request without an id as 0 and so finds no
    // dialog.
    std::uint64_t next_dialog = 1;

    // May be called from any thread. The job runs later on the main thread, in the order of
    // posting, and never inside this call.
    void post(std::function<void()> job) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            jobs.push_back(std::move(job));
            // The flag is claimed under the lock, so of several threads posting at once only one
            // sees `schedule` become true. The source itself is added after the lock is released.
            if (started && !drain_scheduled) schedule = drain_scheduled = true;
        }
        if (schedule) schedule_drain();
    }

    // The idle source carries a strong reference in a heap-allocated shared_ptr, so the state
    // outlives the wait even if the backend goes first. GLib calls the last function when the
    // source is removed, which gives the reference back whether or not the drain ran.
    void schedule_drain() {
        auto* self = new std::shared_ptr<Shared>(shared_from_this());
        // The default priority puts the jobs level with ordinary events and ahead of GTK's
        // redraws; GLib's usual idle priority would let steady drawing hold them up.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<Shared>*>(data))->drain();
                return G_SOURCE_REMOVE;
            },
            self, [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    }

    // Runs what was queued up to now. The batch is swapped out so that no job runs under the lock:
    // a job that posts would otherwise deadlock on the mutex, which is not recursive.
    void drain() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(jobs);
            // Cleared before the jobs run, so that a job posted by one of them schedules a new
            // drain instead of waiting in the queue for a source that never comes.
            drain_scheduled = false;
        }
        for (auto& job : batch) job();
    }

    // Ends the queue for good; jobs that have not run are destroyed, not run.
    void close() {
        // Declared before the lock and so destroyed after it: the dropped jobs' captures are
        // released with the mutex free, and a destructor among them may call post() without
        // deadlock.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(jobs);
    }

    // A dialog that the test may answer on the channel; main thread.
    void report_dialog(std::string_view label, ordered_json shown, std::function<void(const nlohmann::json&)> give) {
        // Without a test on the channel nobody could answer, so `give` is not kept and the dialog
        // is left to the user.
        if (!channel->active()) return;
        const std::uint64_t id = next_dialog++;
        // The entry is stored before the line is sent, so an answer cannot arrive ahead of it.
        dialogs.emplace(id, std::move(give));
        ordered_json line = ordered_json::object();
        line["event"] = "dialog";
        line["id"] = id;
        line["label"] = label;
        line["dialog"] = std::move(shown);
        channel->send(line);
    }
};

// --- The page scheme ---------------------------------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
    // The text goes through "%s", so a percent sign in it is not read as a format.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    // Finishing the request does not take over the error, so it is freed here.
    g_error_free(error);
}

// Answers each request exactly once: a missing path, an empty asset table, an unknown file and
// unreadable data end in an error, everything else in a response. WebKit keeps the page waiting on
// a request that is never finished, so a new early return must finish it too.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const Shared& shared = *static_cast<const Shared*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const auto path = asset_path(raw_path ? raw_path : "");
    // Stays empty both when asset_path refuses the path and when the table has no such file; the
    // page gets the same error for both.
    std::optional<std::span<const std::uint8_t>> compressed;
    if (path && shared.context->assets) compressed = shared.context->assets(*path);
    if (!compressed) {
        logging::logf(logging::Level::Warn, kTarget, "No page file for {}", raw_path ? raw_path : "(none)");
        finish_not_found(request, "no such page file");
        return;
    }
    // The file is decompressed anew for each request; nothing is kept between requests.
    auto content = brotli_decompress(*compressed);
    if (!content) {
        logging::logf(logging::Level::Error, kTarget, "The page file {} cannot be read: {}", *path, content.error());
        finish_not_found(request, "unreadable page file");
        return;
    }
    const std::string_view type = mime_type(*path);
    // On the heap because WebKit reads the stream after this function has returned. The GBytes
    // made next points into this string without copying and deletes it when the last reference
    // goes, so the string must not be touched once it is handed over.
    auto* text = new std::string(std::move(*content));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The type is a string_view, which need not end in a null byte; the temporary string supplies
    // the one that the C function needs.
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers given here replace the response's own, its content type too: without this
    // header a style sheet under "nosniff" is refused (the page then draws without its styles).
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    // Makes the engine go by the declared type and not by the content, so a wrong entry in
    // mime_type shows at once as a refused script or style sheet.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The prefix test also matches a type with a parameter, such as "text/html; charset=utf-8". An
    // empty policy sends no header at all.
    if (type.starts_with("text/html") && !shared.context->content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    shared.context->content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the response hold references of their own by now; these three calls give
    // back the ones made here, and the text lives on until WebKit has read it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// --- Windows -----------------------------------------------------------------------------------

class WebKitWindow final : public BackendWindow {
public:
    // The GTK window is built first and entered under its label last. A second window with the
    // same label takes over the entry, which forget() allows for.
    WebKitWindow(std::shared_ptr<Shared> shared, const WindowOptions& options, WindowEvents events)
        : shared_(std::move(shared)),
          label_(options.label),
          events_(std::move(events)),
          maximizable_(options.maximizable) {
        build(options);
        shared_->windows[label_] = this;
    }

    // Covers both ways a window ends: GTK destroyed it already, on_destroy has cleared window_ and
    // just the user content is left, or the owner drops a live window, which is then destroyed
    // here.
    ~WebKitWindow() override {
        forget();
        if (window_) {
            // Disconnected before the destroy, so that on_destroy does not run on an object in its
            // destructor. A window dropped this way therefore sends no "window-destroyed" and does
            // not call events_.destroyed.
            g_signal_handlers_disconnect_by_data(window_, this);
            g_signal_handlers_disconnect_by_data(view_, this);
            gtk_widget_destroy(window_);
        }
        if (content_) {
            // The manager can outlive this object through the view's reference, so its message
            // handler, which holds `this`, is cut off first.
            g_signal_handlers_disconnect_by_data(content_, this);
            g_object_unref(content_);
        }
    }

    // A window created with `visible` is shown in build() and sends no "window-shown";
    // "window-mapped" from on_map comes in both cases.
    void show() override {
        if (!window_) return;
        gtk_widget_show(window_);
        shared_->channel->send(window_event("window-shown", label_));
    }

    void set_focus() override {
        if (!window_) return;
        gtk_window_present(GTK_WINDOW(window_));
        shared_->channel->send(window_event("window-focused", label_));
    }

    void destroy() override {
        // GTK emits "destroy" inside this call, so on_destroy has run when it returns and this
        // object may already be deleted. Nothing may follow it here.
        if (window_) gtk_widget_destroy(window_);  // "destroy" reports it
    }

    void set_title(const std::string& title) override {
        if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    }

    errors::Result<void, std::string> set_icon(const std::filesystem::path& path) override {
        if (!window_) return errors::err(std::string("the window has gone"));
        GError* error = nullptr;
        if (!gtk_window_set_icon_from_file(GTK_WINDOW(window_), path.c_str(), &error)) return errors::err(take_error(error));
        return {};
    }

    // May be called before the window is realized: the value is kept in closable_, and on_realize
    // passes it to the window manager later.
    void set_closable(bool closable) override {
        closable_ = closable;
        apply_functions();
        auto line = window_event("closable", label_);
        line["closable"] = closable;
        shared_->channel->send(line);
    }

    void maximize() override {
        if (window_) gtk_window_maximize(GTK_WINDOW(window_));
    }
    void unmaximize() override {
        if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
    }
    void minimize() override {
        if (window_) gtk_window_iconify(GTK_WINDOW(window_));
    }

    // The request comes from the page and so after the mouse event that caused it, with no GDK
    // event at hand. The pointer is therefore asked for its present state and position.
    void start_dragging() override {
        if (!window_ || !gtk_widget_get_realized(window_)) return;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        GdkModifierType mask{};
        gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &mask);
        if (!(mask & GDK_BUTTON1_MASK)) return;  // the button went up before the request came
        gint x = 0, y = 0;
        // These are root-window coordinates, as gtk_window_begin_move_drag expects, not positions
        // inside the window.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    }

    bool is_maximized() const override { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

    // The size is in GTK's logical pixels, without the window manager's frame. Once the window has
    // gone it is the empty size.
    LogicalSize inner_size() const override {
        if (!window_) return {};
        gint w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        return {static_cast<double>(w), static_cast<double>(h)};
    }

    // Evaluates a call of the bridge's emit in the page and reads the listener count from its
    // result. `delivered` is told 0 when there is no view, when the script fails and when the
    // result is no number, so a caller cannot tell these apart from a page with no listener.
    void emit(const std::string& event, const nlohmann::json& payload,
              std::function<void(std::size_t)> delivered) override {
        if (!view_) {
            if (delivered) delivered(0);
            return;
        }
        // Name and payload are written as JSON texts, which are valid JavaScript expressions, so
        // quotes in them cannot end the string early. An event "saved" with payload 3 becomes
        // window.__VADU__ ? window.__VADU__.emit("saved", 3) : 0, and the test covers a document
        // without the bridge.
        const std::string script = "window.__VADU__ ? window.__VADU__.emit(" + text::json_text(nlohmann::json(event)) + ", " +
                                   text::json_text(payload) + ") : 0";
        // The evaluation ends after this method has returned, so the callback moves to the heap;
        // the completion function takes it into a unique_ptr and frees it on each path. Null
        // stands for no callback.
        auto* callback = delivered ? new std::function<void(std::size_t)>(std::move(delivered)) : nullptr;
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::size_t)>> callback(
                    static_cast<std::function<void(std::size_t)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
                std::size_t n = 0;
                if (value) {
                    if (jsc_value_is_number(value))
                        n = static_cast<std::size_t>(std::max(0.0, jsc_value_to_double(value)));
                    g_object_unref(value);
                } else {
                    g_clear_error(&error);
                }
                if (callback && *callback) (*callback)(n);
            },
            callback);
    }

    // Returns at once; `answer` is called later from the dialog's response, with the index of the
    // button or with nothing when the dialog was closed.
    void message_dialog(const MessageDialog& dialog, MessageAnswer answer) override {
        const GtkMessageType type = dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                    : dialog.kind == MessageDialog::Kind::Error ? GTK_MESSAGE_ERROR
                                                                                : GTK_MESSAGE_INFO;
        GtkWidget* widget = gtk_message_dialog_new(
            GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
            GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
        for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
            // A button's response id is its index. GTK's own ids, such as the one for closing, are
            // negative, so the two cannot clash.
            gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), static_cast<gint>(i));
        }
        if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
        // The count is copied because `dialog` is a reference that need not live until the
        // response. With two buttons the responses 0 and 1 answer with that index; closing, or a 5
        // sent by the test, answers with nothing.
        const std::size_t buttons = dialog.buttons.size();
        run_dialog(widget, [answer = std::move(answer), buttons](gint response) {
            if (response >= 0 && static_cast<std::size_t>(response) < buttons)
                answer(static_cast<std::size_t>(response));
            else answer(std::nullopt);
        });
        ordered_json shown = ordered_json::object();
        shown["type"] = "message";
        shown["title"] = dialog.title;
        shown["message"] = dialog.message;
        shown["buttons"] = dialog.buttons;
        // The test answers through GTK, as a pressed button would.
        shared_->report_dialog(label_, std::move(shown), [widget](const nlohmann::json& a) {
            // An unsigned number is taken as a button's index; anything else, null or -1 for
            // example, counts as closing the dialog. The response then takes the same way through
            // run_dialog as a click.
            gtk_dialog_response(GTK_DIALOG(widget), a.is_number_unsigned() ? a.get<gint>() : GTK_RESPONSE_DELETE_EVENT);
        });
    }

    // Two sides can answer: the user through the chooser's response, and the test through the
    // channel with paths of its own. Whichever comes first takes the answer out of shared_answer,
    // and the other finds it empty.
    void file_dialog(const FileDialog& dialog, FileAnswer answer) override {
        const bool open = dialog.mode == FileDialog::Mode::Open;
        const GtkFileChooserAction action = !open              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                            : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* widget =
            gtk_file_chooser_dialog_new(dialog.title.c_str(), GTK_WINDOW(window_), action, "_Cancel",
                                        GTK_RESPONSE_CANCEL, open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
        // Saving has one target, so `multiple` counts just for opening.
        gtk_file_chooser_set_select_multiple(chooser, open && dialog.multiple);
        if (!open) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        for (const auto& f : dialog.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                // GTK matches these patterns against the file name. A bare "*" also shows files
                // without an extension, which the "*.…" form below would hide.
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                // Either letter case, as the extension is written on any file system.
                std::string pattern = "*.";
                // Each letter becomes a set of its two cases, and other characters stand for
                // themselves: "pdf" gives "*.[pP][dD][fF]" and "mp3" gives "*.[mM][pP]3".
                for (char c : ext) {
                    const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    // Equal cases mean a digit, a sign or a byte that tolower and toupper leave
                    // alone. The pattern's own special characters go into brackets, so that they
                    // match literally: "*" becomes "[*]".
                    if (lo == up)
                        pattern += (c == '[' || c == ']' || c == '*' || c == '?') ? std::string("[") + c + "]"
                                                                                  : std::string(1, c);
                    else pattern += std::string("[") + lo + up + "]";
                }
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            // The chooser takes over the new filter's floating reference, so nothing is released
            // here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
        if (!dialog.default_path.empty()) {
            std::error_code ec;
            const std::filesystem::path p(dialog.default_path);
            // With `ec` a path that cannot be examined raises no exception; it is then treated as
            // a file's path.
            if (std::filesystem::is_directory(p, ec)) {
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
            } else {
                // For "/data/report.pdf" the chooser starts in "/data"; saving proposes the name
                // "report.pdf", while opening selects that file. A bare file name has no parent,
                // so the folder stays as GTK chose it.
                if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                if (!open && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
                else if (open) gtk_file_chooser_set_filename(chooser, p.c_str());
            }
        }
        // Both lambdas hold the same answer through this pointer. It is moved out and set to null
        // before the call, because a moved-from function is not guaranteed to be empty.
        auto shared_answer = std::make_shared<FileAnswer>(std::move(answer));
        run_dialog(widget, [widget, shared_answer](gint response) {
            if (!*shared_answer) return;
            auto give = std::move(*shared_answer);
            *shared_answer = nullptr;
            // Leaves before the widget is used for any response but accept. That matters when
            // run_dialog answers from its release function, where the dialog is already being
            // destroyed.
            if (response != GTK_RESPONSE_ACCEPT) return give(std::nullopt);
            std::vector<std::filesystem::path> paths;
            // The list and the strings in it belong to the caller: each name is freed after it is
            // copied into a path, the list itself afterwards.
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget));
            for (GSList* n = names; n; n = n->next) {
                paths.emplace_back(static_cast<const char*>(n->data));
                g_free(n->data);
            }
            g_slist_free(names);
            give(std::move(paths));
        });
        ordered_json shown = ordered_json::object();
        shown["type"] = open ? "open" : "save";
        shown["title"] = dialog.title;
        shown["multiple"] = dialog.multiple;
        shown["directory"] = dialog.directory;
        // The test names the chosen paths (or null); the chooser then goes.
        shared_->report_dialog(label_, std::move(shown), [widget, shared_answer](const nlohmann::json& a) {
            // The paths go out first, and the cancel response sent below then only closes the
            // chooser: its handler finds the answer gone, and run_dialog destroys the widget.
            if (*shared_answer) {
                auto give = std::move(*shared_answer);
                *shared_answer = nullptr;
                if (!a.is_array()) {
                    give(std::nullopt);
                } else {
                    std::vector<std::filesystem::path> paths;
                    for (const auto& p : a) {
                        // Entries that are not strings are skipped, so an array without strings
                        // gives an empty list of paths, which differs from the "nothing chosen" of
                        // a null.
                        if (p.is_string()) paths.emplace_back(p.get<std::string>());
                    }
                    give(std::move(paths));
                }
            }
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        });
    }

    // A request of the test: run `script` as the body of an async function in the page.
    void evaluate(const std::string& script, std::function<void(errors::Result<std::string, std::string>)> done) {
        if (!view_) return done(errors::err(std::string("the window has gone")));
        auto* callback = new std::function<void(errors::Result<std::string, std::string>)>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(errors::Result<std::string, std::string>)>> callback(
                    static_cast<std::function<void(errors::Result<std::string, std::string>)>*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
                if (!value) return (*callback)(errors::err(take_error(error)));
                // JSON has no undefined, so a script that returns nothing answers "null"; so does
                // a value that cannot be written as JSON.
                std::string text = "null";
                if (!jsc_value_is_undefined(value)) {
                    if (char* json = jsc_value_to_json(value, 0)) {
                        text = json;
                        g_free(json);
                    }
                }
                g_object_unref(value);
                (*callback)(std::move(text));
            },
            callback);
    }

    const WindowEvents& events() const noexcept { return events_; }

private:
    // The order matters: the user content must be complete before the view is made with it, the
    // view must exist before it goes into the window, and the page is loaded last, when the
    // signals are connected and none of its events can be missed.
    void build(const WindowOptions& options) {
        content_ = webkit_user_content_manager_new();
        // Registered before the scripts are added, because the bridge reads this handler as soon
        // as it runs and would throw if it were missing.
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
        g_signal_connect(content_, "script-message-with-reply-received", G_CALLBACK(&WebKitWindow::on_message), this);
        // Scripts of the same injection time run in the order they are added, so the plugins'
        // scripts find window.__VADU__ in place.
        add_script(std::string(kBridgeScript));
        for (const auto& script : shared_->init_scripts) add_script(script);

        // Context and user content can be given only at construction, hence g_object_new with
        // properties.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_->web_context,
                                             "user-content-manager", content_, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
        // Forms and tables draw well without the GPU; each page process of a composited view keeps
        // a GL stack of its own (under a software GL about 100 MB per window, half the memory of
        // five windows).
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, "");
        gtk_window_set_decorated(window, options.decorations);
        gtk_window_set_resizable(window, options.resizable);

        LogicalSize size = options.inner_size;
        // Clamped before the default size is set, so a window larger than the screen never
        // appears. The minimum size set below is not clamped.
        if (options.prevent_overflow_margin) size = clamp_to_work_area(size, *options.prevent_overflow_margin);
        gtk_window_set_default_size(window, side(size.width), side(size.height));
        if (options.min_inner_size) {
            GdkGeometry geometry{};
            geometry.min_width = side(options.min_inner_size->width);
            geometry.min_height = side(options.min_inner_size->height);
            gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        if (options.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

        // The colour is set in two places: the view paints it behind the page, and the GTK window
        // shows it wherever the view has not painted yet.
        if (options.background) {
            const Rgba& c = *options.background;
            // GdkRGBA takes all four parts from 0 to 1, so 51 becomes 0.2. In the CSS below only
            // the alpha is scaled; the colours stay from 0 to 255.
            GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
            webkit_web_view_set_background_color(view_, &rgba);
            const std::string css =
                fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.r, c.g, c.b, c.a / 255.0);
            GtkCssProvider* provider = gtk_css_provider_new();
            gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            // The style context holds its own reference to the provider.
            g_object_unref(provider);
        }

        // The container takes over the view's floating reference. From here on the view lives and
        // dies with the window, and view_ is just a borrowed pointer.
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // gtk_widget_show on the window does not show its children, so the view is made visible on
        // its own, also for a window that starts hidden.
        gtk_widget_show(GTK_WIDGET(view_));

        g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitWindow::on_delete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitWindow::on_destroy), this);
        g_signal_connect(window_, "realize", G_CALLBACK(&WebKitWindow::on_realize), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(&WebKitWindow::on_map), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&WebKitWindow::on_configure), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebKitWindow::on_state), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitWindow::on_load_changed), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitWindow::on_decide_policy), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitWindow::on_web_process_terminated), this);
        if (options.visible) gtk_widget_show(window_);
        webkit_web_view_load_uri(view_, page_uri(options.page).c_str());
    }

    // Rounds to whole pixels, and to at least 1: 799.5 gives 800, while 0.2 would round to 0 and
    // gives 1.
    static int side(double logical) { return std::max(1, static_cast<int>(std::lround(logical))); }

    // Limits a size to the monitor's work area less `margin` on each side. With an area of 1920 by
    // 1040 and a margin of 20 the limits are 1880 and 1000, so 2000 by 900 becomes 1880 by 900.
    static LogicalSize clamp_to_work_area(LogicalSize size, double margin) {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // Not every display names a primary monitor; the first one then stands in. With no monitor
        // at all the size is returned unchanged.
        if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return size;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const double width = area.width - 2 * margin, height = area.height - 2 * margin;
        // A margin that eats up the whole area leaves no usable limit, and that side keeps its
        // size.
        if (width > 0) size.width = std::min(size.width, width);
        if (height > 0) size.height = std::min(size.height, height);
        return size;
    }

    void add_script(const std::string& source) {
        // The two null lists set no limit by address, so the script runs in each document the top
        // frame loads. Frames inside the page do not get it.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

    // The window manager's functions: everything, less maximise and close where they are off.
    void apply_functions() {
        // The hint belongs to the X11 window, which exists only once the widget is realized.
        // Earlier calls do nothing, and on_realize makes up for them with the flags as they are
        // then.
        if (!window_ || !gtk_widget_get_realized(window_)) return;
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        if (!GDK_IS_X11_WINDOW(gdk_window)) return;
        // With GDK_FUNC_ALL set, the other bits mean functions taken away, not added. For a window
        // that may close but not maximise, ALL | MAXIMIZE leaves everything except maximise.
        int functions = GDK_FUNC_ALL;
        if (!maximizable_) functions |= GDK_FUNC_MAXIMIZE;
        if (!closable_) functions |= GDK_FUNC_CLOSE;
        gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
    }

    // Erases the entry only if it is still this window's. When a new window has taken the label
    // meanwhile, the old one's end must not remove it. Calling this twice does no harm, and
    // on_destroy followed by the destructor does so.
    void forget() {
        auto it = shared_->windows.find(label_);
        if (it != shared_->windows.end() && it->second == this) shared_->windows.erase(it);
    }

    // Shows the dialog and returns at once. `on_response` is called exactly once: with the
    // response, or, if the dialog is destroyed without one, with GTK_RESPONSE_DELETE_EVENT when
    // GTK releases the handler.
    void run_dialog(GtkWidget* widget, std::function<void(gint)> on_response) {
        auto* callback = new std::function<void(gint)>(std::move(on_response));
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                auto* cb = static_cast<std::function<void(gint)>*>(data);
                if (*cb) {
                    // Emptied before the call, so that neither a second response during it nor the
                    // release function below answers again.
                    auto give = std::move(*cb);
                    *cb = nullptr;
                    give(response);
                }
                // Destroyed after the callback, which may still read from the widget, as
                // file_dialog does for the chosen names. The destroy releases the handler and so
                // frees the callback.
                gtk_widget_destroy(GTK_WIDGET(dialog));
            }),
            callback,
            [](gpointer data, GClosure*) {
                // A dialog destroyed with its window answers as closed.
                auto* cb = static_cast<std::function<void(gint)>*>(data);
                if (*cb) (*cb)(GTK_RESPONSE_DELETE_EVENT);
                delete cb;
            },
            GConnectFlags{});
        gtk_widget_show(widget);
    }

    // --- Signals (main thread) ---

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               WebKitWindow* self) {
        // Refuses a malformed call while the signal is still being handled, so it needs no
        // references of its own to the reply or the context.
        auto fail = [reply, value](const std::string& text) {
            const std::string answer = R"({"err":)" + text::json_text(nlohmann::json(text)) + "}";
            JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
        };
        if (!jsc_value_is_string(value)) {
            fail("a call must be a JSON text");
            return TRUE;
        }
        char* raw = jsc_value_to_string(value);
        // Parsing without exceptions gives a discarded value for bad JSON. That is no object, so
        // the check below refuses it along with calls that lack a command.
        auto call = nlohmann::json::parse(raw ? raw : "", nullptr, false);
        g_free(raw);
        if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
            fail("a call names no command");
            return TRUE;
        }
        // A call without a payload counts as one with an empty object. An explicit null is not an
        // object and is refused.
        nlohmann::json payload = call.contains("payload") ? call["payload"] : nlohmann::json::object();
        if (!payload.is_object()) {
            fail("the payload of a call is not an object");
            return TRUE;
        }
        // The answer goes back on the main thread, with a value of the calling page's context.
        JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        // The answer may come long after this handler has returned, so the reply and the context
        // are each held by a reference that is given back after answering.
        webkit_script_message_reply_ref(reply);
        // A weak reference, so that a call still waiting for its answer does not keep the whole
        // state alive.
        std::weak_ptr<Shared> weak = self->shared_;
        // The resolver may be called on any thread: it builds no JavaScript value itself but posts
        // `give`, which does so on the main thread.
        InvokeResolver resolver([weak, reply, context](errors::Result<std::string, std::string> answer) {
            auto shared = weak.lock();
            auto give = [reply, context, answer = std::move(answer)] {
                // A successful answer is JSON text already and goes in as it is, while an error is
                // plain text and is quoted first: 42 gives {"ok":42}, and the error denied gives
                // {"err":"denied"}.
                std::string text = answer ? R"({"ok":)" + *answer + "}"
                                          : R"({"err":)" + text::json_text(nlohmann::json(answer.error())) + "}";
                JSCValue* result = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            };
            if (shared) {
                shared->post(std::move(give));
            } else {
                // With the state gone there is no queue to post to, so the references are given
                // back and the page gets no answer.
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            }
        });
        // Taken from the view's address when the call arrives, not when it is answered; the
        // receiver learns from it whether the call came from the application's own page.
        const bool local = is_own_uri(webkit_web_view_get_uri(self->view_));
        if (self->events_.invoke) {
            self->events_.invoke(call["command"].get<std::string>(), std::move(payload), std::move(resolver), local);
        } else {
            resolver.reject("the window takes no calls");
        }
        return TRUE;
    }

    // Returning TRUE stops GTK's default, which would destroy the window. Without a
    // close_requested handler the close button therefore does nothing.
    static gboolean on_delete(GtkWidget*, GdkEvent*, WebKitWindow* self) {
        if (self->events_.close_requested) self->events_.close_requested();
        return TRUE;  // the core decides
    }

    static void on_destroy(GtkWidget*, WebKitWindow* self) {
        // Cleared before anything else. The callback below may delete this object, and its
        // destructor must then not destroy the widget a second time.
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->forget();
        self->shared_->channel->send(window_event("window-destroyed", self->label_));
        // The core may drop this window from here on.
        if (auto destroyed = self->events_.destroyed) destroyed();
    }

    static void on_realize(GtkWidget*, WebKitWindow* self) { self->apply_functions(); }

    static gboolean on_map(GtkWidget* widget, GdkEvent*, WebKitWindow* self) {
        auto line = window_event("window-mapped", self->label_);
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        // The test can find the window by this id among the X server's windows; 0 means that GDK
        // is not running on X11.
        line["xid"] =
            GDK_IS_X11_WINDOW(gdk_window) ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk_window)) : 0;
        self->shared_->channel->send(line);
        return FALSE;
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, WebKitWindow* self) {
        const LogicalSize size{static_cast<double>(event->width), static_cast<double>(event->height)};
        // GTK also sends this event when a window only moves, so the last size is kept and just a
        // change is passed on.
        if (size != self->last_size_) {
            self->last_size_ = size;
            if (self->events_.resized) self->events_.resized(size);
        }
        return FALSE;
    }

    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, WebKitWindow* self) {
        // A window manager that maximises anyway (it may ignore the hint) is undone.
        if (!self->maximizable_ && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) self->unmaximize();
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitWindow* self) {
        // The phases between, redirected and committed, are not reported. WebKit also sends
        // "finished" after a load that failed, so it does not prove that the page is there.
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
        const auto phase = event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished;
        auto line = window_event("page-load", self->label_);
        line["phase"] = phase == PageLoadEvent::Started ? "started" : "finished";
        self->shared_->channel->send(line);
        if (self->events_.page_load) self->events_.page_load(phase);
    }

    // Pages navigate only within the application's own origin and open no windows.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     WebKitWindow*) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // What remains is the decision about a response, which FALSE leaves to WebKit's default.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // FALSE lets the navigation go ahead by default; TRUE below means that it has been decided
        // here. A blank document is let through although it lies outside the origin.
        if (is_own_uri(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
        logging::logf(logging::Level::Warn, kTarget, "A page tried to navigate to {}", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Only logs: the window stays open, and the page is not loaded again.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          WebKitWindow* self) {
        logging::logf(logging::Level::Error, kTarget, "The page process of window {} ended ({})", self->label_,
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or terminated");
    }

    std::shared_ptr<Shared> shared_;
    std::string label_;
    WindowEvents events_;
    bool maximizable_;
    bool closable_ = true;
    LogicalSize last_size_{};
    WebKitUserContentManager* content_ = nullptr;  // owned
    WebKitWebView* view_ = nullptr;                // owned by window_
    // Null together with view_ once GTK has destroyed the window, while the object may live on
    // until its owner drops it. Hence the check at the start of the methods that use either.
    GtkWidget* window_ = nullptr;
};

WebKitWindow* find_window(Shared& shared, const std::string& label) {
    auto it = shared.windows.find(label);
    return it == shared.windows.end() ? nullptr : it->second;
}

// One request of the test; main thread.
void serve(const std::shared_ptr<Shared>& shared, const nlohmann::json& request) {
    const auto op = request.value("op", std::string());
    const auto label = request.value("label", std::string());
    // Sent back just as it came, of whatever JSON type, so that the test can match answers to
    // requests. Answers may come out of order.
    const auto id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
    WebKitWindow* window = find_window(*shared, label);
    // Held weakly by the callbacks below, since an answer may come after the channel has gone; it
    // is then dropped.
    std::weak_ptr<ControlChannel> channel = shared->channel;
    if (op == "close") {
        // Acts like the user's click on the close button: the window goes only if the receiver of
        // the request decides so, and no answer is sent.
        if (window && window->events().close_requested) window->events().close_requested();
    } else if (op == "invoke") {
        InvokeResolver resolver([channel, id](errors::Result<std::string, std::string> answer) {
            if (auto c = channel.lock()) c->send_text(answer_line("invoke-answer", id, answer));
        });
        if (!window || !window->events().invoke) return resolver.reject("no window `" + label + "`");
        // The last argument marks the call as local, as on_message does for the application's own
        // pages.
        window->events().invoke(request.value("command", std::string()),
                                request.contains("args") ? request["args"] : nlohmann::json::object(),
                                std::move(resolver), true);
    } else if (op == "eval") {
        auto done = [channel, id](errors::Result<std::string, std::string> answer) {
            if (auto c = channel.lock()) c->send_text(answer_line("eval-answer", id, answer));
        };
        if (!window) return done(errors::err("no window `" + label + "`"));
        window->evaluate(request.value("script", std::string()), std::move(done));
    } else if (op == "dialog-answer") {
        auto it = shared->dialogs.find(request.value("id", std::uint64_t{0}));
        if (it == shared->dialogs.end()) return;
        // Taken out of the map before the call, because the answer runs the dialog's handlers,
        // which may report a new dialog and so change the map. A second answer with the same id
        // finds nothing.
        auto give = std::move(it->second);
        shared->dialogs.erase(it);
        give(request.contains("answer") ? request["answer"] : nlohmann::json(nullptr));
    }
}

// The web engine's data (local storage) lies in the application's data folder, apart for each
// identifier: "<local data>/<identifier>/webview".
WebKitWebContext* make_web_context(const Context& context) {
    std::string base;
    // If no data folder can be found, `base` stays empty and the engine keeps its data in memory
    // only, so local storage is lost when the program ends.
    if (auto data = local_data_dir()) base = (*data / context.identifier / "webview").string();
    WebKitWebsiteDataManager* data_manager =
        base.empty() ? webkit_website_data_manager_new_ephemeral()
                     : webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                                       "base-cache-directory", (base + "/cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // WebKit's most frugal setting, with hardly any caching; the pages come from the asset table
    // and not over a network.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return web_context;
}

class WebKitBackend final : public Backend {
public:
    // Sets up everything a window needs before the first can be created: the context with its
    // scheme comes before any view. The channel's reader starts last, when the state it posts to
    // is complete.
    explicit WebKitBackend(const BackendSetup& setup) : shared_(std::make_shared<Shared>()) {
        shared_->context = setup.context;
        shared_->channel = std::make_shared<ControlChannel>(setup.control_fd);
        shared_->init_scripts = setup.init_scripts;
        shared_->web_context = make_web_context(*setup.context);
        const std::string scheme(kPageScheme);
        // The handler gets a bare pointer and no reference, so the state must outlive the requests
        // that this context serves.
        webkit_web_context_register_uri_scheme(shared_->web_context, scheme.c_str(), &serve_asset, shared_.get(),
                                               nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared_->web_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        // The reader only hands requests over, and they are served on the main thread through the
        // queue. Both weak references keep neither a waiting reader nor a queued request from
        // letting the state go.
        ControlChannel::start_reader(shared_->channel, [weak = std::weak_ptr<Shared>(shared_)](nlohmann::json request) {
            if (auto shared = weak.lock()) {
                shared->post([weak, request = std::move(request)] {
                    if (auto s = weak.lock()) serve(s, request);
                });
            }
        });
    }

    ~WebKitBackend() override {
        // Reading stops first, then the queue closes; a request that still slips in between is
        // dropped by post().
        shared_->channel->shutdown_reading();
        shared_->close();
    }

    std::string_view name() const noexcept override { return "webkit"; }

    void post(std::function<void()> job) override { shared_->post(std::move(job)); }

    // Blocks until quit(). Jobs posted before this call have waited in the queue, and they run
    // after `ready` has returned, so a request that came early finds the windows that `ready`
    // made.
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
        // Closed before the waiting dialog answers are dropped, so nothing that their release sets
        // off can queue a job for a loop that has ended.
        shared_->close();
        shared_->dialogs.clear();
    }

    // Ends the innermost GTK loop, so it has to be called on the main thread while run() is in its
    // loop; other threads go through post().
    void quit() override { gtk_main_quit(); }

    errors::Result<std::unique_ptr<BackendWindow>, std::string> create_window(const WindowOptions& options,
                                                                      WindowEvents events) override {
        // Sent before the window is built, so that the test sees "created" ahead of the events
        // that building, showing and loading set off.
        shared_->channel->send(window_created_event(options));
        return std::unique_ptr<BackendWindow>(std::make_unique<WebKitWindow>(shared_, options, std::move(events)));
    }

    errors::Result<void, std::string> open_with_default_handler(const std::filesystem::path& path) override {
        return launch_default_handler(path);
    }

    errors::Result<void, std::string> open_url(const std::string& url) override { return launch_default_handler_for_uri(url); }

private:
    std::shared_ptr<Shared> shared_;
};

// Returns null when no display can be opened, with GDK_GL already restored.
std::unique_ptr<Backend> make_webkit_backend(const BackendSetup& setup) {
    // The windows draw no GL of their own (the views paint without the GPU), so GDK need not
    // open the display's GL: its probe makes a GL context, on a software GL with a thread per
    // core. GDK reads GDK_GL only here; the programs that the process starts later (the engine's
    // processes, the default handlers) get the environment as it was. One who sets GDK_GL keeps
    // their choice.
    const bool gl_set = g_getenv("GDK_GL") != nullptr;
    if (!gl_set) g_setenv("GDK_GL", "disable", TRUE);
    // Unlike gtk_init, this reports a missing display instead of ending the program.
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (!gl_set) g_unsetenv("GDK_GL");
    if (!opened) return nullptr;
    // The engine then reports at its start that the toolkit has no GL, as a warning on the
    // standard error; it is the choice above, not a fault, and goes to the log.
    if (!gl_set) {
        // Covers warnings without a log domain only; messages of GTK and other libraries that name
        // their domain keep their own handling.
        g_log_set_handler(
            nullptr, G_LOG_LEVEL_WARNING,
            [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
                if (message && std::string_view(message).starts_with(kNoToolkitGl)) {
                    logging::logf(logging::Level::Debug, kTarget, "{}", message);
                    return;
                }
                // Every other warning takes its usual way, so the handler hides nothing but the
                // expected one.
                g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
    }
    return std::make_unique<WebKitBackend>(setup);
}

// Linked into a program, the backend offers itself to the core before main runs.
[[maybe_unused]] const bool registered = (register_graphical_backend(&make_webkit_backend), true);

}  // namespace
}  // namespace desktop_app::detail
