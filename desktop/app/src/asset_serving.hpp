#pragma once
// What the graphical backend's page scheme needs of the asset table, apart from the engine:
// the table's path of a request, the file's MIME type, and brotli decompression.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace desktop_app::detail {

// The scheme of the pages and their origin ("vadu://localhost").
inline constexpr std::string_view kPageScheme = "vadu";
inline constexpr std::string_view kPageOrigin = "vadu://localhost";

// The table path of a request's (still percent-encoded) URI path: "/" is "/index.html";
// percent escapes are decoded. None for a path that is not absolute, holds a NUL, a
// backslash, a bad escape, or a "." or ".." segment.
std::optional<std::string> asset_path(std::string_view uri_path);

// The primary subtag of a language tag, in lower case ("en" of "en-GB", "sv" of "sv_SE"); empty
// for an empty tag.
std::string primary_language(std::string_view language);

// The table path served for a request's table path `path` in a window whose page is `page`
// ("index.html") and whose own version of it is `page_file` ("frame-dff.{language}.html", see
// WindowOptions): that file, its "{language}" replaced by `language`, when `path` is the page's
// and `has` says the table holds the file; `path` otherwise.
std::string served_path(std::string_view path, std::string_view page, std::string_view page_file,
                        std::string_view language, const std::function<bool(std::string_view)>& has);

// The MIME type by the file's extension ("text/html; charset=utf-8", "text/javascript", ...);
// "application/octet-stream" for an extension it does not know.
std::string_view mime_type(std::string_view path);

// The whole content of a brotli stream; an error for a broken or truncated stream, or one
// that would give more than `limit` bytes.
errors::Result<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                           std::size_t limit = std::size_t{256} << 20);

}  // namespace desktop_app::detail
