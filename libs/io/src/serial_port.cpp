#include "io/serial_port.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "logging/log.hpp"

namespace io {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPortLog = "vadu::serial";

std::error_code last_error() { return {errno, std::generic_category()}; }

// What a port that is no longer there gives: a terminal that has hung up (its adapter pulled
// out, the far side of a pseudo-terminal closed) or reports an I/O error.
std::error_code gone_error() { return std::make_error_code(std::errc::no_such_device); }

SerialError io_failure(const char* what) {
    auto code = last_error();
    return SerialError{SerialError::Kind::Io, code, std::string(what) + ": " + code.message()};
}

std::optional<speed_t> speed_constant(std::uint32_t baud) {
    switch (baud) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return std::nullopt;
    }
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Round up so that a sub-millisecond rest still waits.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
}

bool under_dev(const fs::path& p) {
    auto it = p.begin();
    if (it == p.end() || *it != "/") return false;
    ++it;
    return it != p.end() && *it == "dev" && ++it != p.end();
}

// USB serial adapters hold received bytes for their latency timer (16 ms by default), nearly a
// whole reply window at 9600 baud and above; in low-latency mode they pass them on at once.
// A driver that does not offer the mode, or refuses it, leaves the port as it is.
void ask_for_low_latency(int fd, const std::string& name) {
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) {
        logging::logf(logging::Level::Debug, kPortLog, "Serial port {} offers no low-latency mode: {}", name,
                      last_error().message());
        return;
    }
    if (ss.flags & ASYNC_LOW_LATENCY) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &ss) != 0) {
        logging::logf(logging::Level::Debug, kPortLog, "Serial port {} refused low-latency mode: {}", name,
                      last_error().message());
    }
}

}  // namespace

bool is_openable_port_path(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    fs::path p(name);
    if (!p.is_absolute() || !under_dev(p)) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    char resolved[PATH_MAX];
    if (!::realpath(name.c_str(), resolved)) return false;
    if (!under_dev(fs::path(resolved))) return false;
    struct stat st {};
    if (::stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    return true;
}

SerialPort::SerialPort(int fd, std::string name, std::uint32_t baudrate, std::chrono::milliseconds timeout)
    : fd_(fd), name_(std::move(name)), baudrate_(baudrate), timeout_(timeout) {}

SerialPort::SerialPort(SerialPort&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      name_(std::move(o.name_)),
      baudrate_(o.baudrate_),
      timeout_(o.timeout_),
      gone_(o.gone_) {}

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
        name_ = std::move(o.name_);
        baudrate_ = o.baudrate_;
        timeout_ = o.timeout_;
        gone_ = o.gone_;
    }
    return *this;
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() noexcept {
    if (fd_ >= 0) {
        // A pseudo-terminal keeps its exclusive flag past the last close of its slave side.
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

errors::Result<SerialPort, SerialError> SerialPort::open(const std::string& name, std::uint32_t baudrate,
                                                         std::chrono::milliseconds timeout) {
    auto speed = speed_constant(baudrate);
    if (!speed) return errors::err(SerialError{SerialError::Kind::InvalidInput, {}, "unsupported baud rate"});
    if (!is_openable_port_path(name)) {
        return errors::err(SerialError{SerialError::Kind::NoDevice, std::make_error_code(std::errc::no_such_device),
                                       "not a serial device: " + name});
    }
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        auto e = io_failure("open");
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO) e.kind = SerialError::Kind::NoDevice;
        return errors::err(e);
    }
    auto fail = [fd](SerialError e) {
        ::close(fd);
        return errors::err(std::move(e));
    };
    if (!::isatty(fd)) {
        return fail(SerialError{SerialError::Kind::NoDevice, std::make_error_code(std::errc::not_a_stream),
                                "not a terminal: " + name});
    }
    // Exclusive: TIOCEXCL keeps other openers out (but not root); the lock also stops a second
    // opening by this program, whatever its rights.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(io_failure("flock"));
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(io_failure("TIOCEXCL"));

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(io_failure("tcgetattr"));
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) {
        return fail(io_failure("cfsetspeed"));
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // Some kernels refuse parity on pseudo-terminals (a test bus, say), which carry no
        // bits on a line anyway; everything else about the port stays as set.
        char resolved[PATH_MAX];
        const bool pty = errno == EINVAL && ::realpath(name.c_str(), resolved) &&
                         std::string_view(resolved).starts_with("/dev/pts/");
        tio.c_cflag &= ~PARENB;
        if (!pty || ::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(io_failure("tcsetattr"));
    }
    // DTR on, RTS off. Pseudo-terminals have no modem lines; that is not an error.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &dtr);
    ::ioctl(fd, TIOCMBIC, &rts);
    ask_for_low_latency(fd, name);
    return SerialPort(fd, name, baudrate, timeout);
}

errors::Result<void, SerialError> SerialPort::clear() {
    if (::tcflush(fd_, TCIOFLUSH) != 0) {
        auto e = io_failure("tcflush");
        if (errno == EIO) {
            gone_ = true;
            e.kind = SerialError::Kind::NoDevice;
            e.code = gone_error();
        }
        return errors::err(e);
    }
    return {};
}

std::error_code SerialPort::went_away() noexcept {
    gone_ = true;
    return gone_error();
}

errors::Result<void, std::error_code> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) return errors::err(went_away());
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errors::err(last_error());
        pollfd pfd{fd_, POLLOUT, 0};
        int wait = remaining_ms(deadline);
        if (wait == 0) return errors::err(std::make_error_code(std::errc::timed_out));
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) return errors::err(last_error());
        if (r == 0) return errors::err(std::make_error_code(std::errc::timed_out));
        if (r > 0 && (pfd.revents & POLLHUP)) return errors::err(went_away());
        if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL)))
            return errors::err(std::make_error_code(std::errc::io_error));
    }
    return {};
}

std::chrono::microseconds SerialPort::wire_time(std::size_t bytes) const noexcept {
    if (baudrate_ == 0) return {};
    const auto bits = static_cast<unsigned long long>(bytes) * 11u;
    return std::chrono::microseconds((bits * 1'000'000u + baudrate_ - 1) / baudrate_);
}

errors::Result<std::uint8_t, std::error_code> SerialPort::read_byte() {
    return read_byte_until(std::chrono::steady_clock::now() + timeout_);
}

errors::Result<std::uint8_t, std::error_code> SerialPort::read_byte_until(std::chrono::steady_clock::time_point due) {
    // A time-out is only given after a read made at or after the due time: a byte that came in
    // time is taken even when this thread got to run late.
    bool past_due = false;
    // A terminal that has hung up reads as empty for ever and polls as ready at once; what
    // tells it from a quiet line is the hang-up the poll reports. One more read after that
    // takes a byte that came with it.
    bool hung_up = false;
    for (;;) {
        std::uint8_t b;
        ssize_t n = ::read(fd_, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) return errors::err(went_away());
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errors::err(last_error());
        // n == 0 on a terminal in non-canonical mode with VMIN 0: nothing there yet.
        if (hung_up) return errors::err(went_away());
        if (past_due) return errors::err(std::make_error_code(std::errc::timed_out));
        const auto left = due - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            past_due = true;
            continue;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd pfd{fd_, POLLIN, 0};
        int r = ::ppoll(&pfd, 1, &wait, nullptr);
        if (r < 0 && errno != EINTR) return errors::err(last_error());
        if (r == 0) past_due = true;
        if (r > 0 && (pfd.revents & POLLHUP)) hung_up = true;
        if (r > 0 && !(pfd.revents & POLLIN) && (pfd.revents & (POLLERR | POLLNVAL))) {
            return errors::err(std::make_error_code(std::errc::io_error));
        }
    }
}

namespace {

std::optional<std::string> read_line(const fs::path& p) {
    std::ifstream in(p);
    if (!in) return std::nullopt;
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::optional<std::uint16_t> read_hex16(const fs::path& p) {
    auto s = read_line(p);
    if (!s || s->empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(s->c_str(), &end, 16);
    if (*end != '\0' || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// A legacy 8250 port with no hardware behind it reports the type PORT_UNKNOWN.
bool is_phantom_legacy_port(const std::string& dev) {
    int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    serial_struct ss{};
    bool phantom = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type == PORT_UNKNOWN;
    ::close(fd);
    return phantom;
}

errors::Result<std::vector<PortInfo>, SerialError> list_from_sysfs() {
    std::vector<PortInfo> ports;
    std::error_code ec;
    fs::directory_iterator it("/sys/class/tty", ec), end;
    if (ec) return errors::err(SerialError{SerialError::Kind::Io, ec, "cannot read /sys/class/tty: " + ec.message()});
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto entry = it->path();
        const auto device_link = entry / "device";
        if (!fs::exists(device_link, ec)) continue;
        const auto tty = entry.filename().string();
        PortInfo info;
        info.name = "/dev/" + tty;
        auto device = fs::canonical(device_link, ec);
        if (ec) continue;
        auto subsystem = fs::canonical(device / "subsystem", ec).filename().string();
        if (subsystem == "bluetooth" || tty.starts_with("rfcomm")) info.type = PortInfo::Type::Bluetooth;
        // Walk up to the USB device that owns the interface.
        for (auto d = device; d.has_parent_path() && d != d.parent_path(); d = d.parent_path()) {
            if (fs::exists(d / "idVendor", ec) && fs::exists(d / "idProduct", ec)) {
                info.type = PortInfo::Type::Usb;
                info.usb_vid = read_hex16(d / "idVendor");
                info.usb_pid = read_hex16(d / "idProduct");
                info.usb_product = read_line(d / "product");
                break;
            }
        }
        if (info.type == PortInfo::Type::Native && tty.starts_with("ttyS") && is_phantom_legacy_port(info.name))
            continue;
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
    return ports;
}

std::mutex g_lister_mutex;
PortLister g_lister;

}  // namespace

void set_port_lister(PortLister lister) {
    std::lock_guard lock(g_lister_mutex);
    g_lister = std::move(lister);
}

errors::Result<std::vector<PortInfo>, SerialError> list_serial_ports() {
    PortLister lister;
    {
        std::lock_guard lock(g_lister_mutex);
        lister = g_lister;
    }
    if (lister) return lister();
    return list_from_sysfs();
}

}  // namespace io
