#pragma once
// Starting the desktop's default handler of an existing path, or of a URL's scheme, through GIO
// (the handler's argument vector comes from its desktop entry; no shell is involved). The
// graphical backend opens paths and links with them; the headless one only reports them.

#include <filesystem>
#include <string>

#include "errors/result.hpp"

namespace desktop_app::detail {

errors::Result<void, std::string> launch_default_handler(const std::filesystem::path& path);
errors::Result<void, std::string> launch_default_handler_for_uri(const std::string& uri);

}  // namespace desktop_app::detail
