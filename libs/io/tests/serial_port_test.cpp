// The termios serial layer against a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "io/serial_port.hpp"
#include "logging/log.hpp"

using namespace io;
using namespace std::chrono_literals;

namespace {

// Owns the master end of the pair and keeps only the path of the slave, so that the code under
// test opens the slave itself and no other descriptor here holds it.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        int s = -1;
        char name[256];
        EXPECT_EQ(openpty(&master, &s, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode keeps the line discipline from echoing bytes or translating them, such as a
        // carriage return into a newline. On Linux, settings made through the master apply to the
        // slave side.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        ::close(s);
        slave = name;
    }
    ~Pty() { unplug(); }
    // The far side goes away, as an adapter pulled out of its socket: the slave side hangs up.
    void unplug() {
        if (master >= 0) ::close(master);
        // Makes a second call do nothing: the destructor calls this again after a test has
        // unplugged by hand, when the descriptor number may already belong to another file.
        master = -1;
    }
};

}  // namespace

TEST(SerialPort, OpensOnlyTerminalDevicesUnderDev) {
    Pty pty;
    EXPECT_TRUE(is_openable_port_path(pty.slave));
    // The last entry is ten characters long with a NUL after "/dev/tty", so code that stopped at
    // the NUL would see a different, shorter path.
    for (const std::string& bad :
         std::vector<std::string>{"", "pts/0", "/tmp", "/dev/null", "/dev/../dev/null", "/dev/pts/../ptmx/..",
                                  "/etc/passwd", "/dev/does-not-exist", std::string("/dev/tty\0x", 10)}) {
        auto r = SerialPort::open(bad, 4800, 21ms);
        EXPECT_FALSE(r.ok()) << bad;
    }
    // For a slave "/dev/pts/3" this gives "/dev/pts/../pts/3", the same device by a roundabout
    // path. The plain path is accepted above, so the refusal comes from the spelling.
    auto rel = pty.slave.substr(0, 5) + "pts/../pts/" + pty.slave.substr(9);
    EXPECT_FALSE(SerialPort::open(rel, 4800, 21ms).ok()) << rel;
    EXPECT_FALSE(SerialPort::open(pty.slave, 1234, 21ms).ok());
}

TEST(SerialPort, IsExclusiveWhileOpen) {
    Pty pty;
    {
        // The inner block ends the life of `first`, which is what frees the device for the last
        // open.
        auto first = SerialPort::open(pty.slave, 4800, 21ms);
        ASSERT_TRUE(first.ok()) << first.error().description;
        auto second = SerialPort::open(pty.slave, 9600, 20ms);
        EXPECT_FALSE(second.ok());
    }
    EXPECT_TRUE(SerialPort::open(pty.slave, 9600, 20ms).ok());  // free again once closed
}

TEST(SerialPort, ReadsByteByByteWithinTheTimeOutAndClears) {
    Pty pty;
    auto port = SerialPort::open(pty.slave, 300, 55ms);
    ASSERT_TRUE(port.ok());
    const std::uint8_t frame[] = {0xC0, 0x05, 0x05, 0xBC, 0x39};
    ASSERT_TRUE(port->write_all(frame).ok());
    std::uint8_t got[5] = {};
    ASSERT_EQ(::read(pty.master, got, 5), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 5), std::vector<std::uint8_t>(frame, frame + 5));

    ASSERT_EQ(::write(pty.master, "\x30\x31", 2), 2);
    EXPECT_EQ(*port->read_byte(), 0x30);
    EXPECT_EQ(*port->read_byte(), 0x31);
    auto start = std::chrono::steady_clock::now();
    auto none = port->read_byte();
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), std::make_error_code(std::errc::timed_out));
    // The bound lies 5 ms under the 55 ms time-out to leave some slack, and there is no upper
    // bound, so a busy machine does not fail the test.
    EXPECT_GE(waited, 50ms);

    ASSERT_EQ(::write(pty.master, "stale", 5), 5);
    // Gives the bytes time to reach the input queue of the slave; any that arrived after clear()
    // would be read as fresh ones.
    usleep(20000);
    ASSERT_TRUE(port->clear().ok());
    EXPECT_FALSE(port->read_byte().ok());  // the stale bytes are gone
}

TEST(SerialPort, WireTimeIsElevenBitsAByte) {
    Pty pty;
    // Ten bytes at 4800 baud are 110 bits, or 22916.67 us, expected as 22917; 12 bytes at 9600
    // baud are 132 bits, exactly 13750 us. A result cut down to whole microseconds would fail the
    // first case.
    const struct {
        std::uint32_t baud;
        std::size_t bytes;
        std::chrono::microseconds time;
    } cases[] = {{4800, 10, 22917us}, {4800, 0, 0us}, {9600, 12, 13750us}, {300, 1, 36667us}, {38400, 161, 46120us}};
    for (const auto& c : cases) {
        // The port of the previous case is closed at the end of the loop body; as opens are
        // exclusive, this one would otherwise be refused.
        auto port = SerialPort::open(pty.slave, c.baud, 21ms);
        ASSERT_TRUE(port.ok()) << c.baud;
        EXPECT_EQ(port->wire_time(c.bytes), c.time) << c.baud << " baud, " << c.bytes << " bytes";
    }
}

TEST(SerialPort, ListerCanBeReplaced) {
    // The replacement outlasts this call, so the empty lister set further down is needed to bring
    // back the system listing for later code.
    set_port_lister([] {
        return errors::Result<std::vector<PortInfo>, SerialError>(
            std::vector<PortInfo>{{"/dev/ttyUSB0", PortInfo::Type::Usb, 0x0403, 0x6001, "FT232R USB UART"}});
    });
    auto ports = list_serial_ports();
    ASSERT_TRUE(ports.ok());
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ((*ports)[0].usb_pid, 0x6001);
    set_port_lister({});
    EXPECT_TRUE(list_serial_ports().ok());  // the system listing works here too (it may be empty)
}

TEST(SerialPort, AsksForLowLatencyAndOpensAsBeforeWhereTheDriverRefuses) {
    Pty pty;  // a pseudo-terminal has no serial driver settings to give
    // Must exist before the port is opened: it collects the record and also raises the enabled
    // level to Trace, without which a Debug record would be dropped under the default stderr level
    // of Info.
    logging::LogCapture logs;
    auto port = SerialPort::open(pty.slave, 300, 55ms);
    ASSERT_TRUE(port.ok()) << port.error().description;
    bool noted = false;
    for (const auto& e : logs.entries("vadu::serial")) {
        noted = noted || (e.level == logging::Level::Debug &&
                          e.message.starts_with("Serial port " + pty.slave + " offers no low-latency mode: "));
    }
    EXPECT_TRUE(noted);

    // Everything else about the port is as it was: raw, 8 bits, no flow control, and it
    // carries bytes both ways.
    termios tio{};
    // Asked through the master, this returns the settings the port made on the slave side.
    ASSERT_EQ(::tcgetattr(pty.master, &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    const std::uint8_t frame[] = {0xC0, 0x05, 0x05, 0xBC, 0x39};
    ASSERT_TRUE(port->write_all(frame).ok());
    std::uint8_t got[5] = {};
    ASSERT_EQ(::read(pty.master, got, 5), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 5), std::vector<std::uint8_t>(frame, frame + 5));
    ASSERT_EQ(::write(pty.master, "\x31", 1), 1);
    EXPECT_EQ(*port->read_byte(), 0x31);
}

TEST(SerialPort, AHungUpPortIsGoneNotQuiet) {
    const auto gone = std::make_error_code(std::errc::no_such_device);
    struct Case {
        const char* name;
        bool unplug_while_reading;
    };
    for (const Case c : {Case{"hung up before the read", false}, Case{"hung up during the read", true}}) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // 300 baud: 55 ms between bytes; the read below is given far longer than that (and ends at once).
        auto port = SerialPort::open(pty.slave, 300, 55ms);
        ASSERT_TRUE(port.ok());
        ASSERT_EQ(::write(pty.master, "\x30", 1), 1);
        EXPECT_EQ(*port->read_byte(), 0x30);
        EXPECT_FALSE(port->gone());

        // Starts as an error with an empty code, which differs from `gone`, so the checks below
        // can pass only once a read has stored its own result.
        errors::Result<std::uint8_t, std::error_code> read = errors::err(std::error_code{});
        if (c.unplug_while_reading) {
            // The thread writes to `read` by reference, so join() has to come before the checks.
            // Nothing makes the unplugging wait for the read to begin; the expected result is the
            // same in either order.
            std::thread reader([&] { read = port->read_byte_until(std::chrono::steady_clock::now() + 5s); });
            pty.unplug();
            reader.join();
        } else {
            pty.unplug();
            read = port->read_byte_until(std::chrono::steady_clock::now() + 5s);
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), gone) << read.error().message();
        EXPECT_TRUE(port->gone());

        const std::uint8_t frame[] = {0xC0, 0x05, 0x05, 0xBC, 0x39};
        auto written = port->write_all(frame);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), gone) << written.error().message();
        auto cleared = port->clear();
        // clear() reports a SerialError with a kind, while the reads and writes report a
        // std::error_code, hence the different check for the same condition.
        ASSERT_FALSE(cleared.ok());
        EXPECT_EQ(cleared.error().kind, SerialError::Kind::NoDevice) << cleared.error().description;
    }
}
