// A GTK window with one WebKit view: building it, its size and state, and its signals.

#include <algorithm>
#include <cmath>
#include <utility>

#include "logging/log.hpp"
#include "webkit.hpp"

namespace desktop_app::detail::webkit {

// Runs one GTK top-level window around a WebKit view and tells two listeners what happens to it:
// lines on the shared channel, and the callbacks in events_. The constructor builds the widgets,
// connects the signals and starts the page load, then enters the window in the shared map by
// label. GTK can destroy the window before this object goes; on_destroy then clears window_ and
// view_, which is why the methods test window_ before they use it. Script requests may be held
// back until release_scripts() answers them. The shared state also hands out a ready-made spare
// view, and each finished load schedules the next one.
WebKitWindow::WebKitWindow(std::shared_ptr<Shared> shared, const WindowOptions& options, WindowEvents events)
    : shared_(std::move(shared)),
      label_(options.label),
      page_(options.page),
      events_(std::move(events)),
      maximizable_(options.maximizable) {
    // Copied before build(), since build() starts the page load and hold() reads this flag when
    // requests come in. A later change of the shared flag does not reach this window.
    holding_scripts_ = shared_->hold_scripts;
    build(options);
    // An entry already under this label is replaced, which is why forget() compares pointers
    // before it erases.
    shared_->windows[label_] = this;
}

// Leaves the map first, so no lookup by label finds a window that is being torn down.
WebKitWindow::~WebKitWindow() {
    forget();
    // Each held request carries a reference from hold() and has had no answer yet. It is finished
    // with an error here so that the page's load of that script ends instead of waiting for good.
    for (WebKitURISchemeRequest* request : std::exchange(held_, {})) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the window has gone");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    }
    if (window_) {
        // The handlers go before the widget does: otherwise gtk_widget_destroy would run
        // on_destroy on an object in its destructor. A window that ends this way therefore sends
        // no "window-destroyed" line and makes no destroyed callback.
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
    // The content manager is held by a reference of this object's own, so it is still here after
    // on_destroy has cleared the widgets and is released separately.
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
}

void WebKitWindow::show() {
    if (!window_) return;
    gtk_widget_show(window_);
    // Reports the call, not the appearance on screen; on_map sends "window-mapped" once the window
    // is really mapped.
    shared_->channel->send(window_event("window-shown", label_));
}

void WebKitWindow::set_focus() {
    if (!window_) return;
    gtk_window_present(GTK_WINDOW(window_));
    shared_->channel->send(window_event("window-focused", label_));
}

void WebKitWindow::destroy() {
    // on_destroy runs inside this call, and its callback may delete this object, so no member may
    // be touched after it.
    if (window_) gtk_widget_destroy(window_);  // "destroy" reports it
}

void WebKitWindow::set_title(const std::string& title) {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

errors::Result<void, std::string> WebKitWindow::set_icon(const std::filesystem::path& path) {
    if (!window_) return errors::err(std::string("the window has gone"));
    GError* error = nullptr;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(window_), path.c_str(), &error))
        return errors::err(take_error(error));
    return {};
}

void WebKitWindow::set_closable(bool closable) {
    closable_ = closable;
    // Does nothing until the window is realized. The value stays in closable_, and on_realize
    // applies it then.
    apply_functions();
    auto line = window_event("closable", label_);
    line["closable"] = closable;
    shared_->channel->send(line);
}

void WebKitWindow::maximize() {
    if (window_) gtk_window_maximize(GTK_WINDOW(window_));
}

void WebKitWindow::unmaximize() {
    if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}

void WebKitWindow::minimize() {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

bool WebKitWindow::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

LogicalSize WebKitWindow::inner_size() const {
    if (!window_) return {};
    gint w = 0, h = 0;
    // GTK counts in application pixels, before the display's scale factor, so the numbers serve as
    // logical sizes without conversion.
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
}

WebKitWebView* make_view(const Shared& shared, WebKitUserContentManager* content) {
    // Built with g_object_new because the web context and the content manager can only be given at
    // construction. The new view has a floating reference, which the container it is added to
    // takes over.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared.web_context,
                                              "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // Forms and tables draw well without the GPU; each page process of a composited view keeps
    // a GL stack of its own (under a software GL about 100 MB per window, half the memory of
    // five windows).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

// The order matters: view and content manager, bridge, window and its size, signals, showing, and
// the page load last, so that no load event or page request comes before what handles it.
void WebKitWindow::build(const WindowOptions& options) {
    // The spare view when there is one whose page process runs.
    view_ = shared_->take_spare(content_);
    const bool spare = view_ != nullptr;
    first_load_in_spare_ = spare;
    if (!spare) {
        content_ = webkit_user_content_manager_new();
        view_ = make_view(*shared_, content_);
    }
    install_bridge();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "");
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_resizable(window, options.resizable);

    LogicalSize size = options.inner_size;
    // Only the starting size is clamped; the minimum size below is used as given.
    if (options.prevent_overflow_margin) size = clamp_to_work_area(size, *options.prevent_overflow_margin);
    gtk_window_set_default_size(window, side(size.width), side(size.height));
    if (options.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = side(options.min_inner_size->width);
        geometry.min_height = side(options.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (options.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    if (options.background) {
        const Rgba& c = *options.background;
        // GdkRGBA wants every channel from 0 to 1, while the CSS below takes colours from 0 to 255
        // and only alpha as a fraction. For 255, 128, 0, 255 the view gets about 1, 0.5, 0, 1 and
        // the CSS says rgba(255,128,0,1).
        GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        webkit_web_view_set_background_color(view_, &rgba);
        const std::string css =
            fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.r, c.g, c.b, c.a / 255.0);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // A spare comes with a full reference, and the container has added another, so ours is
    // dropped. A view from make_view had only the floating one, which the container took; an unref
    // there would free it too early.
    if (spare) g_object_unref(view_);  // the window holds it now
    // Showing a GTK window does not show its children, so the view is made visible by itself, even
    // when the window stays hidden for now.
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
    // The page scheme serves this view the window's own version of its page (page_scheme.cpp).
    g_object_set_data_full(G_OBJECT(view_), kViewPageKey, g_strdup(options.page.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(view_), kViewPageFileKey, g_strdup(options.page_file.c_str()), g_free);
    webkit_web_view_load_uri(view_, page_uri(options.page).c_str());
}

// True means the window has taken its own reference and will finish the request later. The match
// is on the plain ending: "app.js" is held, "app.mjs" and "app.js?v=2" are not.
bool WebKitWindow::hold(WebKitURISchemeRequest* request, std::string_view path) {
    if (!holding_scripts_ || !path.ends_with(".js")) return false;
    held_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    auto line = window_event("script-held", label_);
    line["path"] = path;
    shared_->channel->send(line);
    return true;
}

void WebKitWindow::release_scripts() {
    // Cleared before the loop, so hold() refuses any request from now on, including one that
    // reaches it while the held ones are served.
    holding_scripts_ = false;
    for (WebKitURISchemeRequest* request : std::exchange(held_, {})) {
        serve_asset(request, shared_.get());
        g_object_unref(request);
    }
}

// Rounds to whole pixels and never goes below 1: 799.5 gives 800, while 0.2 and -1 both give 1.
// GTK would read -1 as "no size set".
int WebKitWindow::side(double logical) { return std::max(1, static_cast<int>(std::lround(logical))); }

// Only ever shrinks, and takes the margin off both ends. With a work area of 1280 by 720 and a
// margin of 20 the limit is 1240 by 680, so 1400 by 600 becomes 1240 by 600. A side where the
// margin leaves nothing stays as it was.
LogicalSize WebKitWindow::clamp_to_work_area(LogicalSize size, double margin) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display need not name a primary monitor; the first one stands in, and with none at all the
    // size is returned unchanged.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return size;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const double width = area.width - 2 * margin, height = area.height - 2 * margin;
    if (width > 0) size.width = std::min(size.width, width);
    if (height > 0) size.height = std::min(size.height, height);
    return size;
}

// The window manager's functions: everything, less maximise and close where they are off.
void WebKitWindow::apply_functions() {
    if (!window_ || !gtk_widget_get_realized(window_)) return;
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (!GDK_IS_X11_WINDOW(gdk_window)) return;
    int functions = GDK_FUNC_ALL;
    // With GDK_FUNC_ALL set, GDK reads the other bits as exceptions, so adding a bit takes that
    // function away. ALL (1) with MAXIMIZE (16) gives 17: everything but maximise.
    if (!maximizable_) functions |= GDK_FUNC_MAXIMIZE;
    if (!closable_) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

void WebKitWindow::forget() {
    auto it = shared_->windows.find(label_);
    // Erases only this window's own entry; a newer window may have taken the same label.
    if (it != shared_->windows.end() && it->second == this) shared_->windows.erase(it);
}

gboolean WebKitWindow::on_delete(GtkWidget*, GdkEvent*, WebKitWindow* self) {
    if (self->events_.close_requested) self->events_.close_requested();
    // TRUE stops GTK's default handling, which would destroy the window at once.
    return TRUE;  // the core decides
}

void WebKitWindow::on_destroy(GtkWidget*, WebKitWindow* self) {
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->forget();
    self->shared_->channel->send(window_event("window-destroyed", self->label_));
    // The core may drop this window from here on.
    if (auto destroyed = self->events_.destroyed) destroyed();
}

void WebKitWindow::on_realize(GtkWidget*, WebKitWindow* self) { self->apply_functions(); }

gboolean WebKitWindow::on_map(GtkWidget* widget, GdkEvent*, WebKitWindow* self) {
    auto line = window_event("window-mapped", self->label_);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // Outside X11 there is no such id, and 0 is sent.
    line["xid"] = GDK_IS_X11_WINDOW(gdk_window) ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk_window)) : 0;
    self->shared_->channel->send(line);
    return FALSE;
}

gboolean WebKitWindow::on_configure(GtkWidget*, GdkEventConfigure* event, WebKitWindow* self) {
    const LogicalSize size{static_cast<double>(event->width), static_cast<double>(event->height)};
    // Configure events also come when the window only moves; comparing with the last size keeps
    // those from being reported as resizes.
    if (size != self->last_size_) {
        self->last_size_ = size;
        if (self->events_.resized) self->events_.resized(size);
    }
    return FALSE;
}

gboolean WebKitWindow::on_state(GtkWidget*, GdkEventWindowState* event, WebKitWindow* self) {
    // A window manager that maximises anyway (it may ignore the hint) is undone.
    if (!self->maximizable_ && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) self->unmaximize();
    return FALSE;
}

void WebKitWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitWindow* self) {
    // Redirects and commits are passed over; only the start and the end of a load are reported.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    const auto phase = event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished;
    auto line = window_event("page-load", self->label_);
    line["phase"] = phase == PageLoadEvent::Started ? "started" : "finished";
    self->shared_->channel->send(line);
    // After the window's own page: the next window's view.
    if (phase == PageLoadEvent::Finished) {
        // From here on the end of the page process is only logged, since the page has had its
        // first load.
        self->first_load_in_spare_ = false;
        self->shared_->schedule_spare();
    }
    if (self->events_.page_load) self->events_.page_load(phase);
}

void WebKitWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                             WebKitWindow* self) {
    // The spare's process ended before the window took the view, unnoticed then: the window's
    // page loads again, in a process of its own (once).
    if (std::exchange(self->first_load_in_spare_, false) && self->view_) {
        logging::logf(logging::Level::Warn, kTarget,
                      "The page process of window {} ended before its page loaded ({}); it loads again", self->label_,
                      reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or terminated");
        webkit_web_view_load_uri(self->view_, page_uri(self->page_).c_str());
        return;
    }
    logging::logf(logging::Level::Error, kTarget, "The page process of window {} ended ({})", self->label_,
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or terminated");
}

}  // namespace desktop_app::detail::webkit
