#pragma once
// The loaders of the files that window-opening commands name. Both read the whole file on the
// blocking pool and use the path as it arrives (the command line's conversion has joined it to
// the working directory of the command's road). A file above its kind's size limit is refused
// before it is read (its size is taken from the file system, or from reading one byte past the
// limit where the file system does not know it). Nothing is logged here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/asio.hpp"
#include "errors/result.hpp"
#include "dff_convert/dff_node.hpp"

namespace desktop_shell {

// An I/O-style error: a kind and the text that the command's road reports.
struct IoError {
    enum class Kind : std::uint8_t { Os, InvalidData, Other };
    Kind kind = Kind::Other;
    int os_error = 0;  // errno, for Kind::Os
    std::string message;

    static IoError os(int error);
    static IoError other(std::string message) { return {Kind::Other, 0, std::move(message)}; }

    bool operator==(const IoError&) const = default;
};

// The largest cfg or project text and the largest DFF file that are read, far above any real one.
inline constexpr std::uint64_t kTextFileLimit = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kDffFileLimit = std::uint64_t{16} << 20;

// "File is too large: PATH is N bytes; the limit is L MiB" ("is more than N bytes" when only the
// reading found it out); the same text as the pages give for a file they refuse.
std::string file_too_large_text(const std::string& path, std::uint64_t size, std::uint64_t limit,
                                bool at_least = false);

// The JSON form of the DFF file's tree. Errors: the system's text when the file cannot be read,
// the size text above kDffFileLimit, "background task failed", "Dff parse error", "DFF JSON
// serialize error".
runtime::awaitable<errors::Result<nlohmann::json, IoError>> load_dff_json(std::filesystem::path path);
// The same tree as compact JSON text, written straight from the tree (same bytes as json_text).
runtime::awaitable<errors::Result<std::string, IoError>> load_dff_json_text(std::filesystem::path path);

// A DFF file's tree and the size of the file it was read from.
struct DffTree {
    dff_convert::DffNode root;
    std::size_t file_size = 0;
};
// The tree itself, read and parsed on the blocking pool. Errors: those of load_dff_json, but for
// "DFF JSON serialize error".
runtime::awaitable<errors::Result<DffTree, IoError>> load_dff_tree(std::filesystem::path path);

// The file's text, taken unchanged (a byte-order mark stays, line ends stay). Errors: the
// system's text, the size text above kTextFileLimit, "background task failed", "stream did not
// contain valid UTF-8".
runtime::awaitable<errors::Result<std::string, IoError>> read_text_file(std::filesystem::path path);

}  // namespace desktop_shell
