// minimal-view: one window with one web view and nothing else, with the engine settings of
// vadu-studio's windows (no toolkit GL, no acceleration, the document-viewer cache, its own data
// folder). The baseline of bench/window_start.sh: it prints "mapped" when its window is on
// screen, after its page has loaded, and runs until it is stopped. Given a page file, it shows
// that page's text instead of its own small page (the benchmark's page of React alone).
//
//   minimal-view DATA_DIR [PAGE_FILE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// About the size of a window's first paint of the application: a title and a few lines.
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body style=\"background:#2f302f;color:#d1d2d4;font-family:sans-serif\"><h1>minimal</h1>"
    "<p>One view, nothing else.</p></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, GtkWidget* window) {
    if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(window);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    std::fputs("mapped\n", stdout);
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: minimal-view DATA_DIR [PAGE_FILE]\n", stderr);
        return 2;
    }
    const std::string base = argv[1];
    std::string page = kPage;
    if (argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "minimal-view: cannot read %s\n", argv[2]);
            return 2;
        }
        page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const bool gl_set = g_getenv("GDK_GL") != nullptr;
    if (!gl_set) g_setenv("GDK_GL", "disable", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("minimal-view: no display\n", stderr);
        return 1;
    }
    if (!gl_set) g_unsetenv("GDK_GL");

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background{47 / 255.0, 48 / 255.0, 47 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1460, 800);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(view, page.c_str(), "about:blank");
    gtk_main();
    return 0;
}
