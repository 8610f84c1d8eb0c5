#include "desktop_shell/loaders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "dff_convert/dff_convert.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"

namespace desktop_shell {
namespace {

using errors::err;
using errors::Result;

// The whole file, or why not: the system's error, or the size text when the file is above the
// limit. The size comes from the file system before anything is read; a file whose size it does
// not know (a pipe, a device) is read to one byte past the limit at most.
Result<std::string, IoError> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(IoError::os(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return err(IoError::other(file_too_large_text(path.string(), static_cast<std::uint64_t>(info.st_size), limit)));
    }
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return err(IoError::os(e));
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            ::close(fd);
            return err(IoError::other(file_too_large_text(path.string(), limit, limit, true)));
        }
    }
    ::close(fd);
    return bytes;
}

IoError not_utf8() { return {IoError::Kind::InvalidData, 0, "stream did not contain valid UTF-8"}; }

// The read (and for text the UTF-8 check) on the blocking pool; a job that fails is
// "background task failed".
runtime::awaitable<Result<std::string, IoError>> read_on_blocking_pool(std::filesystem::path path, bool text,
                                                                       std::uint64_t limit) {
    auto job = [path = std::move(path), text, limit]() -> Result<std::string, IoError> {
        auto bytes = read_whole_file(path, limit);
        if (!bytes) return err(std::move(bytes.error()));
        // The lossy form differs from the bytes exactly when they are not valid UTF-8.
        if (text && !text::is_valid_utf8(*bytes)) return err(not_utf8());
        return std::move(*bytes);
    };
    std::optional<Result<std::string, IoError>> read;
    try {
        // Made outside the co_await: g++ 12 destroys a closure temporary that lives across the
        // suspension twice.
        auto reading = runtime::run_blocking(std::move(job));
        read.emplace(co_await std::move(reading));
    } catch (...) {
        co_return err(IoError::other("background task failed"));
    }
    co_return std::move(*read);
}

}  // namespace

IoError IoError::os(int error) { return {Kind::Os, error, std::system_category().message(error)}; }

std::string file_too_large_text(const std::string& path, std::uint64_t size, std::uint64_t limit, bool at_least) {
    return "File is too large: " + path + " is " + (at_least ? "more than " : "") + std::to_string(size) +
           " bytes; the limit is " + std::to_string(limit >> 20) + " MiB";
}

runtime::awaitable<Result<DffTree, IoError>> load_dff_tree(std::filesystem::path path) {
    auto reading = read_on_blocking_pool(std::move(path), false, kDffFileLimit);
    auto bytes = co_await std::move(reading);
    if (!bytes) co_return err(bytes.error());
    const std::string file = std::move(*bytes);
    auto parsed = dff_convert::dff_to_json({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    if (!parsed) co_return err(IoError::other("Dff parse error"));
    co_return DffTree{std::move(*parsed), file.size()};
}

runtime::awaitable<Result<nlohmann::json, IoError>> load_dff_json(std::filesystem::path path) {
    auto loading = load_dff_tree(std::move(path));
    auto tree = co_await std::move(loading);
    if (!tree) co_return err(tree.error());
    auto json = dff_convert::dff_node_to_json(tree->root);
    if (!json) co_return err(IoError::other("DFF JSON serialize error"));
    co_return std::move(*json);
}

runtime::awaitable<Result<std::string, IoError>> load_dff_json_text(std::filesystem::path path) {
    auto loading = load_dff_tree(std::move(path));
    auto tree = co_await std::move(loading);
    if (!tree) co_return err(tree.error());
    auto text = dff_convert::dff_node_to_json_text(tree->root, tree->file_size);
    if (!text) co_return err(IoError::other("DFF JSON serialize error"));
    co_return std::move(*text);
}

runtime::awaitable<Result<std::string, IoError>> read_text_file(std::filesystem::path path) {
    auto reading = read_on_blocking_pool(std::move(path), true, kTextFileLimit);
    co_return co_await std::move(reading);
}

}  // namespace desktop_shell
