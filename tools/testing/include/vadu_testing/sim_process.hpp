#pragma once
// Runs the bus simulator (tools/vadu-sim) as a child process for integration tests
// and benchmarks, and talks to its control channel. The script is the one that the
// environment variable VADU_SIM_SCRIPT names, run by the python3 on the PATH.
//
//   vadu_testing::SimProcess sim({{"modules", {{{"addr", "00:05"}}}}}, {"--serial"});
//   open sim.serial_path() at 300 baud ...
//   auto log = sim.wire_log();
//
// The constructor returns once the simulator is ready: its start line says that its pty
// and its gateway socket are open and served. Every read from the simulator has a time
// limit, a generous one that only tells a hung simulator (SimError) from a slow start on
// a busy machine. The destructor closes the simulator's stdin (which ends it) and reaps
// it, killing it after a short grace period.
//
// The simulator runs at real-time priority where the system permits it (tools/vadu-sim),
// so that its modules answer within the bus's reply window however loaded the machine is.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace vadu_testing {

class SimError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SimProcess {
public:
    // config: the simulator's JSON configuration (tools/vadu-sim/README.md).
    // flags: command-line flags, e.g. {"--serial"}, {"--gateway"},
    //        {"--serial", "--echo", "--baud", "9600", "--wire-time"}.
    // timeout: limit for the start line and for each control-channel answer; it catches a
    // hang, it does not measure speed.
    explicit SimProcess(const nlohmann::json& config = nlohmann::json::object(),
                        std::vector<std::string> flags = {"--serial"},
                        std::chrono::milliseconds timeout = std::chrono::minutes(1));
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The start line, e.g. {"serial":"/dev/pts/7","gateway":"127.0.0.1:40123"}.
    const nlohmann::json& ready() const { return ready_; }
    // Slave end of the pty ("" when --serial was not given).
    const std::string& serial_path() const { return serial_path_; }
    // "127.0.0.1:40123" ("" when --gateway was not given), and its two parts.
    const std::string& gateway() const { return gateway_; }
    const std::string& gateway_host() const { return gateway_host_; }
    std::uint16_t gateway_port() const { return gateway_port_; }
    pid_t pid() const { return pid_; }

    // One control-channel command; returns the answer. Throws SimError when the
    // answer says "ok": false, when none comes within the timeout, or when the
    // simulator has gone.
    nlohmann::json command(const nlohmann::json& cmd);
    // The same, but an "ok": false answer is returned rather than thrown.
    nlohmann::json try_command(const nlohmann::json& cmd);

    // The wire-log entries since the last clear (the simulator keeps them).
    nlohmann::json wire_log();
    // Waits until the wire log holds `count` entries with every key and value of `match` and
    // every key of `has` (fields the simulator adds later, as a reply's "end", count), and
    // returns them in their order; throws SimError when they are not there within 30 s.
    nlohmann::json wait_log(const nlohmann::json& match, std::size_t count = 1,
                            const std::vector<std::string>& has = {});
    void clear_log();
    // Adds a fault; returns its id (for {"cmd":"clear_faults","id":...}).
    int set_fault(const nlohmann::json& fault);
    // A word of a module's (or "central"'s) memory; mem is "ram" or "eeprom".
    std::uint16_t get_memory(const std::string& addr, const std::string& mem, int param);

private:
    void write_line(const std::string& line);
    std::string read_line();
    std::string exit_text();
    void shut_down();

    std::chrono::milliseconds timeout_;
    pid_t pid_ = -1;
    int to_child_ = -1;    // the simulator's stdin (a socket, written with MSG_NOSIGNAL)
    int from_child_ = -1;  // the simulator's stdout (a pipe)
    std::string buffer_;
    nlohmann::json ready_;
    std::string serial_path_;
    std::string gateway_;
    std::string gateway_host_;
    std::uint16_t gateway_port_ = 0;
};

}  // namespace vadu_testing
