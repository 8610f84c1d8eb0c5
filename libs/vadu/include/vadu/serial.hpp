#pragma once
// The serial transport: one port at one baud rate, opened on first use and kept open until a
// disconnect. One exchange sends a frame and reads the reply frame (after the interface's
// echo, when it echoes), byte by byte within the time-out T. The port work runs on the
// blocking pool; the port sits behind a plain mutex held for a whole exchange. A port that is
// gone (unplugged, hung up) fails its exchange with CentralUnreachable and is let go of, so
// that the next exchange opens it afresh, as after a disconnect.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/asio.hpp"
#include "io/serial_port.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/transport.hpp"

namespace vadu {

// The most bytes read for one frame.
inline constexpr std::size_t MAX_REPLY_FRAME = 161;

// An open port shared by the connection and every exchange in flight; it closes when the
// last holder lets go.
struct SharedPort {
    explicit SharedPort(io::SerialPort p) : port(std::move(p)) {}
    std::mutex mutex;
    bool poisoned = false;
    // Set by an exchange that found the port gone; read without the lock.
    std::atomic<bool> gone{false};
    io::SerialPort port;
};

// The serial road: frames go out on the port as they are; there is no central unit behind it,
// only the port's own identity.
struct SerialConnection final : Transport {
    std::string port_name;
    std::uint32_t baudrate = 4800;
    std::shared_ptr<SharedPort> port;  // absent until the first opening, and after a disconnect

    TransportKind kind() const noexcept override { return TransportKind::Serial; }
    runtime::awaitable<BusResult<Bytes>> carry_frame(Bytes frame, bool no_reply) override;
    void disconnect() noexcept override;
    runtime::awaitable<BusResult<CentralUnitResponse>> identify_central_unit() override;
};

SerialConnection new_serial_connection(std::string port_name, std::uint32_t baudrate);

// 11000 / baud (integer division) + 19 ms: 55 ms at 300 baud, 19 ms at 19200 and above.
std::chrono::milliseconds serial_timeout(std::uint32_t baudrate) noexcept;

// A hold on the open port, opening it first when needed; CentralUnreachable when it cannot be
// opened (nothing is logged, and the next call tries again).
runtime::awaitable<BusResult<std::shared_ptr<SharedPort>>> get_or_open_port(SerialConnection& conn);

// Sends the message as it is and returns the reply frame. `no_reply`: no reply is wanted
// (a general message without expect_reply), so silence gives an empty reply.
runtime::awaitable<BusResult<Bytes>> serial_exchange(SerialConnection& conn, Bytes message, bool no_reply);

// The body of the blocking job: locks the port and runs exchange_frames.
BusResult<Bytes> run_serial_exchange(std::shared_ptr<SharedPort> port, const Bytes& message, bool no_reply);
BusResult<Bytes> exchange_frames(io::SerialPort& port, const Bytes& message, bool no_reply);
// Reads up to and including the byte after the first end byte (0xB8..0xBF), at most 161
// bytes; a gap longer than T ends the frame; Silent when not a single byte came. The first
// byte is awaited until `first_due` when given, T otherwise.
BusResult<Bytes> read_reply_frame(io::SerialPort& port,
                                  std::optional<std::chrono::steady_clock::time_point> first_due = std::nullopt);

// The Disconnect task: forget the port; it closes once no exchange holds it.
void disconnect_serial(SerialConnection& conn);

// The GetCentralUnit task on a serial connection: the identity of the port itself.
runtime::awaitable<BusResult<CentralUnitResponse>> serial_central_unit(SerialConnection& conn);

// The device type that a listed port stands for (USB interface, unknown USB, serial interface).
DeviceType device_type_of_port(const io::PortInfo& info);

}  // namespace vadu
