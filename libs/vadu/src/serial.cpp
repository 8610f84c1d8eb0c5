#include "vadu/serial.hpp"

#include <exception>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "vadu/bus_protocol.hpp"

namespace vadu {
namespace {

constexpr std::string_view kSerialLog = "vadu::serial";
constexpr std::string_view kSpawnFailed = "Failed to spawn blocking serial port task";

bool is_end_byte(std::uint8_t b) noexcept { return (b & 0xF8) == 0xB8; }

bool timed_out(const std::error_code& ec) { return ec == std::errc::timed_out; }

// Runs a blocking job on the pool; a job that ends without a result is a broken invariant.
template <class F>
runtime::awaitable<std::invoke_result_t<F>> blocking(F f) {
    try {
        co_return co_await runtime::run_blocking(std::move(f));
    } catch (const boost::system::system_error& e) {
        if (e.code() == runtime::asio::error::operation_aborted) throw;  // the job was abandoned
        errors::fatal(kSpawnFailed);
    } catch (...) {
        errors::fatal(kSpawnFailed);
    }
}

}  // namespace

SerialConnection new_serial_connection(std::string port_name, std::uint32_t baudrate) {
    SerialConnection conn;
    conn.port_name = std::move(port_name);
    conn.baudrate = baudrate;
    return conn;
}

runtime::awaitable<BusResult<Bytes>> SerialConnection::carry_frame(Bytes frame, bool no_reply) {
    return serial_exchange(*this, std::move(frame), no_reply);
}

void SerialConnection::disconnect() noexcept { disconnect_serial(*this); }

runtime::awaitable<BusResult<CentralUnitResponse>> SerialConnection::identify_central_unit() {
    return serial_central_unit(*this);
}

std::chrono::milliseconds serial_timeout(std::uint32_t baudrate) noexcept {
    if (baudrate == 0) return std::chrono::milliseconds(11000 + 19);
    return std::chrono::milliseconds(11000u / baudrate + 19u);
}

runtime::awaitable<BusResult<std::shared_ptr<SharedPort>>> get_or_open_port(SerialConnection& conn) {
    if (conn.port) co_return conn.port;
    const auto timeout = serial_timeout(conn.baudrate);
    // Named, not a temporary inside the co_await expression: g++ 12 destroys such
    // temporaries twice.
    auto open_job = [name = conn.port_name, baud = conn.baudrate, timeout] {
        return io::SerialPort::open(name, baud, timeout);
    };
    auto opened = co_await blocking(std::move(open_job));
    if (!opened) co_return errors::err(BusError::CentralUnreachable);
    conn.port = std::make_shared<SharedPort>(std::move(opened).value());
    co_return conn.port;
}

runtime::awaitable<BusResult<Bytes>> serial_exchange(SerialConnection& conn, Bytes message, bool no_reply) {
    // Only a general message can be empty; it never reaches the port.
    if (message.empty()) co_return errors::err(BusError::FailedSending);
    auto port = co_await get_or_open_port(conn);
    if (!port) co_return errors::err(port.error());
    const auto held = port.value();
    auto exchange_job = [p = std::move(port).value(), m = std::move(message), no_reply]() mutable {
        return run_serial_exchange(std::move(p), m, no_reply);
    };
    auto result = co_await blocking(std::move(exchange_job));
    // A port that is gone stays gone: the connection lets go of it, and the next exchange opens
    // the port again (and fails as long as it is not back).
    if (held->gone.load() && conn.port == held) {
        logging::logf(logging::Level::Warn, kSerialLog, "Serial port {} is gone (unplugged or hung up)",
                      held->port.name());
        conn.port.reset();
    }
    co_return result;
}

BusResult<Bytes> run_serial_exchange(std::shared_ptr<SharedPort> port, const Bytes& message, bool no_reply) {
    std::lock_guard lock(port->mutex);
    if (port->poisoned) errors::fatal("Poison not handled");
    try {
        auto result = exchange_frames(port->port, message, no_reply);
        if (port->port.gone()) port->gone = true;
        return result;
    } catch (...) {
        port->poisoned = true;
        throw;
    }
}

BusResult<Bytes> read_reply_frame(io::SerialPort& port,
                                  std::optional<std::chrono::steady_clock::time_point> first_due) {
    Bytes frame;
    bool end_seen = false;
    for (;;) {
        auto b = frame.empty() && first_due ? port.read_byte_until(*first_due) : port.read_byte();
        if (!b) {
            if (timed_out(b.error())) {
                if (frame.empty()) return errors::err(BusError::Silent);
                return frame;  // a cut frame; the frame decoder rejects it
            }
            return errors::err(from_io_error(b.error()));
        }
        frame.push_back(*b);
        if (end_seen) return frame;  // this byte is the checksum
        if (is_end_byte(*b)) end_seen = true;
        if (frame.size() >= MAX_REPLY_FRAME) return frame;
    }
}

BusResult<Bytes> exchange_frames(io::SerialPort& port, const Bytes& message, bool no_reply) {
    logging::logf(logging::Level::Trace, kSerialLog, "Sending VADU serial msg: {}", debug_bytes_hex(message));
    if (auto cleared = port.clear(); !cleared) return errors::err(from_serial_error(cleared.error()));
    if (auto written = port.write_all(message); !written) return errors::err(from_io_error(written.error()));
    // T counts from when the message has left the line: write() returns once the driver has
    // the bytes (its buffer was empty after the clear), and the line needs its wire time to
    // send them; at 4800 baud a 10-byte request alone takes longer than T. A port that
    // echoes or a module that answers early is read as soon as its first byte is there.
    const auto first_due = std::chrono::steady_clock::now() + port.wire_time(message.size()) + port.timeout();

    bool first = true;
    auto read_frame = [&]() -> BusResult<Bytes> {
        auto frame = first ? read_reply_frame(port, first_due) : read_reply_frame(port);
        first = false;
        if (!frame && frame.error() == BusError::Silent && no_reply) return Bytes{};
        return frame;
    };

    auto frame = read_frame();
    if (!frame) return frame;
    if (frame->empty()) {
        logging::log(logging::Level::Trace, kSerialLog, "No VADU reply");
        return frame;
    }
    Bytes reply;
    if ((*frame)[0] == message[0]) {
        // The interface's echo of what was sent.
        if (*frame != message) return errors::err(BusError::FailedSending);
        auto r = read_frame();
        if (!r) return r;
        reply = std::move(r).value();
    } else {
        reply = std::move(frame).value();  // an interface that does not echo
    }
    logging::logf(logging::Level::Trace, kSerialLog, "Recieved VADU reply: {}", debug_bytes_hex(reply));
    return reply;
}

void disconnect_serial(SerialConnection& conn) { conn.port.reset(); }

DeviceType device_type_of_port(const io::PortInfo& info) {
    if (info.type != io::PortInfo::Type::Usb) return DeviceType(MODEL_SERIAL_INTERFACE);
    const bool ft232r_product = info.usb_product && *info.usb_product == "FT232R USB UART";
    const bool ft232r_ids = info.usb_vid == 0x0403 && info.usb_pid == 0x6001;
    if (ft232r_product || ft232r_ids) return DeviceType(MODEL_USB_INTERFACE);
    return DeviceType::unknown("");
}

runtime::awaitable<BusResult<CentralUnitResponse>> serial_central_unit(SerialConnection& conn) {
    auto port = co_await get_or_open_port(conn);
    if (!port) co_return errors::err(port.error());
    auto listed = co_await blocking([] { return io::list_serial_ports(); });
    if (!listed) co_return errors::err(BusError::CentralUnreachable);
    for (const auto& info : *listed) {
        if (info.name == conn.port_name) co_return CentralUnitResponse{device_type_of_port(info), std::nullopt};
    }
    co_return errors::err(BusError::CentralUnreachable);
}

}  // namespace vadu
