// Plugin "fs": reading and writing whole files for the pages, on the blocking pool. The access
// check has bounded the path by the fs scope (absolute paths only).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common.hpp"
#include "desktop_shell/loaders.hpp"
#include "desktop_shell/plugins.hpp"
#include "io/atomic_write.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"
#include "text/base64.hpp"

namespace desktop_shell {
namespace plugins {

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace plugins

namespace {

// Pages read window icons as bytes, and cfg and project files as text (limited as the loaders'
// texts); a file above its limit is refused before it is read.
constexpr std::uint64_t kLargestFile = std::uint64_t{256} << 20;

std::uint64_t read_limit(const std::string& command) {
    return command == "read_text_file" ? kTextFileLimit : kLargestFile;
}

// The whole file, or the error text; the size comes from the file system, or for a file of
// unknown size (a pipe) from reading one byte past the limit.
errors::Result<std::string, std::string> read_all(const std::string& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errors::err(plugins::os_error_text(errno));
    struct stat info {};
    std::string content;
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            return errors::err(plugins::os_error_text(EISDIR));
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (S_ISREG(info.st_mode) && size > limit) {
            ::close(fd);
            return errors::err(file_too_large_text(path, size, limit));
        }
        if (size <= limit) content.reserve(static_cast<std::size_t>(size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return errors::err(plugins::os_error_text(error));
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
        if (content.size() > limit) {
            ::close(fd);
            return errors::err(file_too_large_text(path, limit, limit, true));
        }
    }
    ::close(fd);
    return content;
}

}  // namespace

desktop_app::Plugin fs_plugin() {
    return {"fs", {}, [](desktop_app::Invoke& call) {
                auto command = plugins::command_of(call, "fs");
                if (!command) return false;
                const std::string name(*command);
                if (name != "read_file" && name != "read_text_file" && name != "write_text_file") return false;
                auto path = plugins::arg<std::string>(call, name, "path");
                if (!path) return call.resolver.reject(path.error()), true;
                std::string contents;
                if (name == "write_text_file") {
                    auto given = plugins::arg<std::string>(call, name, "contents");
                    if (!given) return call.resolver.reject(given.error()), true;
                    contents = std::move(**given);
                }
                runtime::blocking_pool().post(
                    [name, path = **path, contents = std::move(contents), resolver = call.resolver] {
                        if (name == "write_text_file") {
                            // A project or cfg file the user saves: the old one stays whole when the
                            // new text cannot be written in full.
                            auto written = io::atomic_write(path, contents);
                            if (written) resolver.resolve(nullptr);
                            else resolver.reject(plugins::os_error_text(written.error().value()));
                            return;
                        }
                        auto content = read_all(path, read_limit(name));
                        if (!content) return resolver.reject(content.error());
                        if (name == "read_text_file") {
                            // The lossy form differs from the bytes exactly when they are not valid UTF-8.
                            if (text::utf8_lossy(*content) != *content)
                                return resolver.reject("stream did not contain valid UTF-8");
                            return resolver.resolve(std::move(*content));
                        }
                        const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->data());
                        resolver.resolve(text::base64_encode({bytes, content->size()}));
                    });
                return true;
            }};
}

}  // namespace desktop_shell
