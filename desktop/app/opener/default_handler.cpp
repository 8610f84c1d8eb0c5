// Opening a path or a link with the desktop's default handler, through GIO.

#include <gio/gio.h>

#include <memory>

#include "default_handler.hpp"

namespace desktop_app::detail {
namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const noexcept { g_free(p); }
};

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

errors::Result<void, std::string> launch_default_handler(const std::filesystem::path& path) {
    GError* error = nullptr;
    // A file URI with every special character escaped; the handler gets it as one argument.
    std::unique_ptr<gchar, GFreeDeleter> uri(
        g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error));
    if (!uri) return errors::err(take_message(error));
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return errors::err(take_message(error));
    return {};
}

errors::Result<void, std::string> launch_default_handler_for_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return errors::err(take_message(error));
    return {};
}

}  // namespace desktop_app::detail
