#pragma once
// A small file system for tests of full disks: a tmpfs of a given size on a fresh folder in the
// temporary folder, mounted in a mount namespace of the calling thread's own (with private
// propagation, so no other process sees it; the programs that thread starts do), unmounted and
// removed at its end.
//
//   auto small = SmallFileSystem::mount(64 * 1024);
//   if (!small.reason.empty()) GTEST_SKIP() << small.reason;
//   small.fill_leaving(4096);      // a filler file takes all but 4 KiB
//
// It needs root, or a user namespace of the process's own (made while it has one thread only);
// where neither works, `reason` says what was refused.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string>

namespace io_test {

class SmallFileSystem {
public:
    std::filesystem::path folder;  // the mount point; empty when `reason` is set
    std::string reason;            // why there is none

    static SmallFileSystem mount(std::size_t bytes) {
        SmallFileSystem fs;
        if (const int error = own_mount_namespace()) {
            fs.reason = std::string("no mount namespace of its own: ") + std::strerror(error);
            return fs;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fs.reason = std::string("mounts not made private: ") + std::strerror(errno);
            return fs;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "small_fs_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            fs.reason = std::string("mkdtemp: ") + std::strerror(errno);
            return fs;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            fs.reason = std::string("mount -t tmpfs refused: ") + std::strerror(errno);
            ::rmdir(pattern.c_str());
            return fs;
        }
        fs.folder = pattern;
        return fs;
    }

    // A file "filler" that takes the space left but `left` bytes (whole pages).
    bool fill_leaving(std::size_t left) const {
        const auto path = folder / "filler";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::string page(4096, 'f');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, page.data(), page.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const bool freed = ::ftruncate(fd, size > static_cast<off_t>(left) ? size - static_cast<off_t>(left) : 0) == 0;
        ::close(fd);
        return full && freed;
    }

    SmallFileSystem() = default;
    SmallFileSystem(SmallFileSystem&& other) noexcept
        : folder(std::exchange(other.folder, {})), reason(std::move(other.reason)) {}
    SmallFileSystem& operator=(SmallFileSystem&&) = delete;
    ~SmallFileSystem() {
        if (folder.empty()) return;
        ::umount2(folder.c_str(), MNT_DETACH);
        ::rmdir(folder.c_str());
    }

private:
    // 0, or the errno of the last refusal. A namespace made before (by an earlier test of the
    // same thread) is simply replaced by a new one.
    static int own_mount_namespace() {
        if (::unshare(CLONE_NEWNS) == 0) return 0;
        const int refused = errno;
        const auto uid = ::geteuid();
        const auto gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return refused;
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return done;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return errno;
        return 0;
    }
};

}  // namespace io_test
