#include "io/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <utility>

namespace io {
namespace {

namespace fs = std::filesystem;

runtime::error_code os_error(int error) { return {error, boost::system::system_category()}; }

// Closes the descriptor on every road out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // close(2)'s own result, for files whose last write errors it may report.
    int close() { return ::close(std::exchange(fd_, -1)); }
    void reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

// The file that a write to `path` changes: the end of its chain of symbolic links (a relative
// link read against its own folder), or `path` itself. A link that leads nowhere yet names the
// file that a write through it would make.
errors::Result<fs::path, runtime::error_code> link_target(fs::path path) {
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return path;
            return errors::err(os_error(errno));
        }
        if (!S_ISLNK(info.st_mode)) return path;
        if (hops == 40) return errors::err(os_error(ELOOP));
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return errors::err(os_error(errno));
        if (static_cast<std::size_t>(n) == link.size()) return errors::err(os_error(ENAMETOOLONG));
        link.resize(static_cast<std::size_t>(n));
        const fs::path next(link);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A name in `folder` that no other writer picks: hidden, after the target, so that a temporary
// file left by a crash says whose it was.
fs::path temporary_name(const fs::path& folder, const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The target's name may be as long as a name may be; the suffix needs room.
    const std::string name = target.filename().string().substr(0, NAME_MAX - 64);
    return folder / ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                     std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL) + ".tmp");
}

// Writes in place, for a target that is not a regular file.
errors::Result<void, runtime::error_code> write_in_place(Fd& fd, std::string_view bytes) {
    if (const int error = write_all(fd.get(), bytes)) return errors::err(os_error(error));
    if (fd.close() != 0) return errors::err(os_error(errno));
    return {};
}

// Makes the rename itself last: the folder's entry goes to the disk. File systems that cannot
// sync a folder say EINVAL; they have nothing to sync.
int sync_folder(const fs::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

}  // namespace

errors::Result<void, runtime::error_code> atomic_write(const fs::path& path, std::string_view bytes,
                                                       const AtomicWriteOptions& options) {
    if (path.empty()) return errors::err(os_error(ENOENT));
    auto resolved = link_target(path);
    if (!resolved) return errors::err(resolved.error());
    const fs::path target = std::move(*resolved);

    // Opening the target for writing (without changing it) fails where writing into it would (a
    // folder, a read-only file or file system), with the same error, and tells what kind of
    // file it is.
    struct stat old {};
    bool exists = false;
    {
        Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() >= 0) {
            if (::fstat(fd.get(), &old) != 0) return errors::err(os_error(errno));
            if (!S_ISREG(old.st_mode)) return write_in_place(fd, bytes);
            exists = true;
        } else if (errno != ENOENT) {
            return errors::err(os_error(errno));
        }
    }

    // "folder/" names a folder, as open(2) would make it out.
    if (!target.has_filename()) return errors::err(os_error(EISDIR));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temporary;
    int made = -1;
    for (int tries = 0; made < 0 && tries < 100; ++tries) {
        temporary = temporary_name(folder, target);
        // A new file gets 0666 less the umask from open(2) itself; a replacement starts private
        // and takes the old file's mode below.
        made = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (made < 0 && errno != EEXIST) return errors::err(os_error(errno));
    }
    if (made < 0) return errors::err(os_error(EEXIST));
    Fd fd(made);

    const auto fail = [&](int error) -> errors::Result<void, runtime::error_code> {
        fd.reset();
        ::unlink(temporary.c_str());
        return errors::err(os_error(error));
    };
    if (const int error = write_all(fd.get(), bytes)) return fail(error);
    if (exists) {
        // After the text (a write clears the set-id bits of a file not written by root), and
        // the owner first: a change of owner clears the set-id bits that the mode then restores.
        // Only root may give a file away; anybody else's new file stays theirs.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd.get(), old.st_uid, old.st_gid);
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);

    if (options.before_rename) options.before_rename(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    if (const int error = sync_folder(folder)) return errors::err(os_error(error));
    return {};
}

}  // namespace io
