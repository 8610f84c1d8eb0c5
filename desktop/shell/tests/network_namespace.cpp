// Every process of this test binary runs in a network namespace of its own, made before main:
// as root with unshare(CLONE_NEWNET), which is what `unshare -n` does, otherwise inside a new
// user namespace that maps our own ids; its loopback interface is brought up for the TCP tests.
// It also gets a runtime folder of its own (XDG_RUNTIME_DIR, a fresh folder with mode 0700 in the
// temporary folder, removed at its end), which the programs it starts inherit.
//
// CTest runs each test in a process of its own, so the single-instance socket of the programs
// that a test starts (a file in the runtime folder) meets neither the programs of other tests
// running at the same time nor other test runs or the user's own instance on this machine. Run by
// hand, the tests of one process run one after another, and each test's programs are gone before
// the next test starts.
//
// Where no namespace can be made (no root, user namespaces switched off or filtered), the test
// processes run one after another instead: each holds an exclusive lock on a file in the
// temporary folder for its whole life, and the programs it starts are gone when it ends.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool write_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

bool own_network_namespace() {
    if (::unshare(CLONE_NEWNET) == 0) return loopback_up();
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    return write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") && loopback_up();
}

// Waits for the other test processes without a namespace; the lock goes with the process.
bool one_at_a_time() {
    const auto path = std::filesystem::temp_directory_path() / "vadu_studio_tests.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
}

// Made before `isolated`, removed after the process's last test.
std::string runtime_folder;

[[maybe_unused]] const bool runtime_folder_made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vadu_studio_runtime_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "warning: no runtime folder of its own; tests may meet other instances\n");
        return false;
    }
    runtime_folder = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(runtime_folder, ec);
    });
    return true;
}();

[[maybe_unused]] const bool isolated = [] {
    if (own_network_namespace()) return true;
    std::fprintf(stderr, "warning: no network namespace of its own; waiting for the other test processes\n");
    if (!one_at_a_time()) std::fprintf(stderr, "warning: no lock either; tests may meet other instances\n");
    return false;
}();

}  // namespace
