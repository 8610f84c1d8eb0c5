#pragma once
// Serial ports over POSIX termios: 8 data bits, even parity, one stop bit, no flow control,
// DTR on, RTS off, exclusive, one time-out for writes and for single-byte reads. Opening also
// asks the driver for low-latency mode, where it offers it.
//
// A port that has hung up (its adapter unplugged, the far side of a pseudo-terminal closed) or
// reports an I/O error is gone: reads and writes then fail with errc::no_such_device and a
// clear with a NoDevice failure, and gone() is true from then on.
//
// Only an absolute path under /dev that resolves to a character device under /dev and is a
// terminal is ever opened; any other name fails like a port that does not exist.
//
// Every call here blocks its thread (for at most the time-out): run them on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "errors/result.hpp"

namespace io {

struct SerialError {
    enum class Kind : std::uint8_t { NoDevice, Io, InvalidInput, Unknown };
    Kind kind = Kind::Unknown;
    std::error_code code;     // Io: the failing call's error
    std::string description;  // for logs
};

class SerialPort {
public:
    SerialPort(SerialPort&& o) noexcept;
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Opens `name` at `baudrate` with `timeout` as the limit of every write and byte read.
    static errors::Result<SerialPort, SerialError> open(const std::string& name, std::uint32_t baudrate,
                                                        std::chrono::milliseconds timeout);

    // Discards everything waiting in the input and output buffers.
    errors::Result<void, SerialError> clear();
    // Writes every byte; fails with errc::timed_out when the port has not taken them within
    // the time-out, with errc::no_such_device when the port is gone.
    errors::Result<void, std::error_code> write_all(std::span<const std::uint8_t> bytes);
    // One byte as soon as one is there; errc::timed_out when none arrives within the time-out,
    // errc::no_such_device when the port is gone.
    errors::Result<std::uint8_t, std::error_code> read_byte();
    // The same with its own due time: errc::timed_out when none has arrived by `due`.
    errors::Result<std::uint8_t, std::error_code> read_byte_until(std::chrono::steady_clock::time_point due);

    const std::string& name() const noexcept { return name_; }
    // Whether a call has found the port gone; it never comes back.
    bool gone() const noexcept { return gone_; }
    std::chrono::milliseconds timeout() const noexcept { return timeout_; }
    // The line's time for `bytes` bytes at the port's speed: 11 bits each (start bit, 8 data
    // bits, parity, stop bit), rounded up to the microsecond.
    std::chrono::microseconds wire_time(std::size_t bytes) const noexcept;

private:
    SerialPort(int fd, std::string name, std::uint32_t baudrate, std::chrono::milliseconds timeout);
    void close() noexcept;
    std::error_code went_away() noexcept;

    int fd_ = -1;
    std::string name_;
    std::uint32_t baudrate_ = 0;
    std::chrono::milliseconds timeout_{};
    bool gone_ = false;
};

// Whether `name` is a path this program may open as a serial port (see above).
bool is_openable_port_path(const std::string& name);

struct PortInfo {
    enum class Type : std::uint8_t { Native, Usb, Bluetooth };
    std::string name{};  // the device path, e.g. /dev/ttyUSB0
    Type type = Type::Native;
    std::optional<std::uint16_t> usb_vid{};
    std::optional<std::uint16_t> usb_pid{};
    std::optional<std::string> usb_product{};
};

using PortLister = std::function<errors::Result<std::vector<PortInfo>, SerialError>()>;

// The system's serial ports, from sysfs (phantom legacy ports dropped), in name order; or the
// lister installed by set_port_lister (tests).
errors::Result<std::vector<PortInfo>, SerialError> list_serial_ports();
// Installs a replacement lister; an empty function restores the system one.
void set_port_lister(PortLister lister);

}  // namespace io
