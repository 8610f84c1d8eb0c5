#pragma once
// A pseudo-terminal that plays a serial interface pulled out of its socket in the middle of an
// exchange: it takes one request (up to the byte after its end byte 0xBC), sends the first
// bytes of a reply and closes its master side. The port on the slave side hangs up and its
// name goes away, as a USB adapter's does when it is unplugged.
//
// The port's name is a link to the slave device in a folder of its own under /dev/shm (port
// names must lie under /dev), removed with the unplugging, as an adapter's /dev/serial/by-id
// link is: the kernel hands a freed pseudo-terminal number to the next one opened, often
// another test's at once, so the device path itself could name a live port again.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vadu_testing {

class UnpluggingPty {
public:
    explicit UnpluggingPty(std::vector<std::uint8_t> partial_reply) : partial_(std::move(partial_reply)) {
        char name[256];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        termios t{};
        ::tcgetattr(master_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
        char folder[] = "/dev/shm/vadu-unplug-XXXXXX";
        if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        path_ = folder_ + "/ttyUSB0";
        if (::symlink(name, path_.c_str()) != 0) throw std::runtime_error("symlink failed");
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { serve(); });
    }
    ~UnpluggingPty() {
        const char x = 0;
        [[maybe_unused]] auto n = ::write(stop_[1], &x, 1);
        thread_.join();
        unplug();
        ::rmdir(folder_.c_str());
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    UnpluggingPty(const UnpluggingPty&) = delete;
    UnpluggingPty& operator=(const UnpluggingPty&) = delete;

    // The port name to open (a link to the slave side until the unplugging).
    const std::string& path() const noexcept { return path_; }
    // The request taken before the unplugging (empty until then).
    std::vector<std::uint8_t> request() const { return unplugged_.load() ? request_ : std::vector<std::uint8_t>{}; }

private:
    void serve() {
        // The slave side is held open until the unplugging, so that the master side does not
        // read as hung up before the port under test is opened.
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            std::uint8_t buf[256];
            const auto n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            request_.insert(request_.end(), buf, buf + n);
            for (std::size_t i = 0; i + 1 < request_.size(); ++i) {
                if (request_[i] != 0xBC) continue;
                request_.resize(i + 2);
                if (!partial_.empty()) [[maybe_unused]]
                    auto w = ::write(master_, partial_.data(), partial_.size());
                unplugged_ = true;  // before the port can see the hang-up
                unplug();
                return;
            }
        }
    }
    void unplug() {
        ::unlink(path_.c_str());  // first: the name is gone before the port sees the hang-up
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        master_ = slave_ = -1;
    }

    std::vector<std::uint8_t> partial_;
    int master_ = -1;
    int slave_ = -1;
    int stop_[2] = {-1, -1};
    std::string folder_;
    std::string path_;
    std::vector<std::uint8_t> request_;
    std::atomic<bool> unplugged_{false};
    std::thread thread_;
};

}  // namespace vadu_testing
