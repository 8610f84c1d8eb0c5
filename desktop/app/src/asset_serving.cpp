/*
 * Turns a request's path into a table path, picks a window's own version of its page, names the
 * content type and unpacks brotli data. The functions keep no state between calls, and the table
 * stays with the caller, which is asked through `has`. A path is decoded before it is checked, and
 * served_path puts the file name it builds through the same check. Bad input gives an empty
 * optional or an error, while an unsuitable page file falls back to the path asked for.
 */
#include "asset_serving.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace desktop_app::detail {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<std::string> asset_path(std::string_view uri_path) {
    if (uri_path.empty() || uri_path == "/") return std::string("/index.html");
    if (uri_path.front() != '/') return std::nullopt;
    std::string out;
    out.reserve(uri_path.size());
    for (std::size_t i = 0; i < uri_path.size(); ++i) {
        char c = uri_path[i];
        if (c == '%') {
            // Both digits must be there: in "/a%4" the escape is at 2 and the size is 4, so it is
            // refused, while "/a%41" gives "/aA".
            if (i + 2 >= uri_path.size()) return std::nullopt;
            const int hi = hex_value(uri_path[i + 1]), lo = hex_value(uri_path[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%2e" gives 2 * 16 + 14 = 46, a dot. Decoding happens once: "%2541" becomes "%41"
            // and stays so.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" and "%5c" are refused as well.
        if (c == '\0' || c == '\\') return std::nullopt;
        out.push_back(c);
    }
    // No "." or ".." segment: the table holds none, and a path must not walk.
    for (std::size_t start = 1; start <= out.size();) {
        // Works on the decoded text, so "/%2e%2e/a" is caught. For "/a/.." the segments are 1 to
        // 2, "a", and 3 to 5, "..", which is refused; the last one ends at the size, as find gives
        // npos.
        const std::size_t end = std::min(out.find('/', start), out.size());
        const std::string_view segment = std::string_view(out).substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return out;
}

std::string primary_language(std::string_view language) {
    const std::size_t end = language.find_first_of("-_.@");
    // Without a separator `end` is npos and the whole tag is taken.
    return lower(language.substr(0, end));
}

std::string served_path(std::string_view path, std::string_view page, std::string_view page_file,
                        std::string_view language, const std::function<bool(std::string_view)>& has) {
    // Only the page itself is swapped: for "index.html", 10 characters, the path must be the 11 of
    // "/index.html".
    if (page_file.empty() || path.size() != page.size() + 1 || path.front() != '/' || path.substr(1) != page) {
        return std::string(path);
    }
    std::string file = "/" + std::string(page_file);
    constexpr std::string_view kLanguage = "{language}";
    if (const std::size_t at = file.find(kLanguage); at != std::string::npos) {
        if (language.empty()) return std::string(path);
        file.replace(at, kLanguage.size(), language);
    }
    // A file name that would walk, or one the table lacks, leaves the page as it is.
    const auto checked = asset_path(file);
    // The name must come through asset_path unchanged, so one with a percent escape is refused
    // too, as decoding alters it.
    if (!checked || *checked != file || !has(file)) return std::string(path);
    return file;
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
    }};
    // Only the last segment counts, so the dot in "/v1.2/readme" is not taken for an extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension: ".json" gets the fallback type.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const std::string extension = lower(name.substr(dot + 1));
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

errors::Result<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                           std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return errors::err(std::string("out of memory"));
    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const auto status =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out is the room left in the chunk: 65000 left of 65536 means 536 new bytes.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        // Checked after each chunk, so the output passes the limit by one chunk at most before it
        // is given up.
        if (out.size() > limit) return errors::err(std::string("the content is larger than allowed"));
        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) return errors::err(std::string("bytes after the end of the brotli stream"));
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All the input was handed over at the start, so a wish for more means the stream
                // was cut short.
                return errors::err(std::string("the brotli stream is truncated"));
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return errors::err(std::string("broken brotli stream: ") +
                                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

}  // namespace desktop_app::detail
