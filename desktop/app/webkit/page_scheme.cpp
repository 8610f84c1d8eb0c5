// The page scheme "vadu" (registered as secure, so that pages are a secure context, and as
// CORS-enabled, so that module scripts load): every file of the context's asset table is
// brotli-decompressed here and served with its MIME type, HTML pages with the context's
// Content-Security-Policy. A window built while the test holds the pages' scripts (the control
// channel's "hold-scripts") gets its scripts once the test releases them.

#include "asset_serving.hpp"
#include "logging/log.hpp"
#include "webkit.hpp"

namespace desktop_app::detail::webkit {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    Shared& shared = *static_cast<Shared*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    auto path = asset_path(raw_path ? raw_path : "");
    // A window's page is served in the window's own version when the table has it.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto* page = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewPageKey)) : nullptr;
    const auto* page_file =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewPageFileKey)) : nullptr;
    if (path && page && page_file && *page_file && shared.context->assets) {
        path = served_path(*path, page, page_file, shared.page_language,
                           [&](std::string_view file) { return shared.context->assets(file).has_value(); });
    }
    if (path && view) {
        for (const auto& [label, window] : shared.windows) {
            if (window->view() == view && window->hold(request, *path)) return;
        }
    }
    std::optional<std::span<const std::uint8_t>> compressed;
    if (path && shared.context->assets) compressed = shared.context->assets(*path);
    if (!compressed) {
        logging::logf(logging::Level::Warn, kTarget, "No page file for {}", raw_path ? raw_path : "(none)");
        finish_not_found(request, "no such page file");
        return;
    }
    auto content = brotli_decompress(*compressed);
    if (!content) {
        logging::logf(logging::Level::Error, kTarget, "The page file {} cannot be read: {}", *path, content.error());
        finish_not_found(request, "unreadable page file");
        return;
    }
    const std::string_view type = mime_type(*path);
    auto* text = new std::string(std::move(*content));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers given here replace the response's own, its content type too: without this
    // header a style sheet under "nosniff" is refused (the page then draws without its styles).
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (type.starts_with("text/html") && !shared.context->content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    shared.context->content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace desktop_app::detail::webkit
