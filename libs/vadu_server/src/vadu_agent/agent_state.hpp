#pragma once
// The agent's module inventory and its published state.
//
// Every value of a module is a cell that remembers when it was learned (UTC, from the system
// clock), or the bus error that stopped it, or that the module has no such value, or that it
// has one that was not read yet. The agent merges the outcome of each bus step into its map
// (update_module_map) and publishes deep copies; agent_state_json writes a snapshot exactly as
// the agent WebSocket sends it.

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu_server {

// A UTC instant with nanoseconds.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;
// Where cells take their time from; every cell reads it by itself.
using UtcClock = UtcTime (*)();

UtcTime utc_now() noexcept;

// RFC 3339 in UTC: "2024-03-05T07:08:09Z", with ".120", ".123456" or ".123456700" when the
// sub-second part is a whole number of milliseconds, of microseconds, or neither.
std::string fmt_utc_time(UtcTime t);

template <class T>
class ValueCell {
public:
    // The module does not have this value.
    struct NotApplicable {
        friend bool operator==(const NotApplicable&, const NotApplicable&) = default;
    };
    // The module has it, but it has not been read yet.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Value {
        T value;
        UtcTime time;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Error {
        vadu::BusError error;
        UtcTime time;
        friend bool operator==(const Error&, const Error&) = default;
    };

    ValueCell() = default;  // NotApplicable
    ValueCell(NotApplicable v) : v_(v) {}
    ValueCell(None v) : v_(v) {}
    ValueCell(Value v) : v_(std::move(v)) {}
    ValueCell(Error v) : v_(v) {}

    static ValueCell not_applicable() { return NotApplicable{}; }
    static ValueCell none() { return None{}; }
    static ValueCell value(T v, UtcTime t) { return Value{std::move(v), t}; }
    static ValueCell error(vadu::BusError e, UtcTime t) { return Error{e, t}; }

    bool is_not_applicable() const noexcept { return v_.index() == 0; }
    bool is_none() const noexcept { return v_.index() == 1; }
    const Value* get_value() const noexcept { return std::get_if<Value>(&v_); }
    const Error* get_error() const noexcept { return std::get_if<Error>(&v_); }
    // The time of a Value or an Error.
    std::optional<UtcTime> time() const noexcept {
        if (auto* v = get_value()) return v->time;
        if (auto* e = get_error()) return e->time;
        return std::nullopt;
    }

    const std::variant<NotApplicable, None, Value, Error>& get() const noexcept { return v_; }
    friend bool operator==(const ValueCell&, const ValueCell&) = default;

private:
    std::variant<NotApplicable, None, Value, Error> v_;
};

// What the agent knows of the module at one address, in the order of its JSON members.
struct ModuleInfo {
    ValueCell<vadu::DeviceType> device_type;  // "deviceType"
    ValueCell<vadu::Version> fw_ver;          // "fwVer"
    ValueCell<std::uint8_t> variant;          // "variant"
    ValueCell<std::uint16_t> option;          // "option"
    ValueCell<vadu::Version> plc_ver;         // "plcVer"
    ValueCell<std::uint64_t> serial_nr;       // "serialNr"

    friend bool operator==(const ModuleInfo&, const ModuleInfo&) = default;
};

using ModuleMap = std::unordered_map<vadu::BusAddr, ModuleInfo, vadu::BusAddrHash>;

struct AgentState {
    bool active = false;
    ModuleMap modules;
};

// What one agent step found at its address.
struct StepOutcome {
    struct Enquiry {
        vadu::BusResult<vadu::ExtendedDeviceInfo> result;
    };
    struct ModuleName {
        vadu::BusResult<std::string> result;
    };

    vadu::BusAddr addr;
    std::variant<Enquiry, ModuleName> outcome;
};

// The Value cell of `value` with the clock's time.
template <class T>
ValueCell<T> timed_value_cell(T value, UtcClock clock = utc_now) {
    return ValueCell<T>::value(std::move(value), clock());
}

// The entry built from an extended-enquiry reply: the full form fills every cell it carries;
// the short form leaves variant, option and PLC version None for a module-name model (they
// come from the name) and NotApplicable otherwise.
ModuleInfo device_type_cell(const vadu::ExtendedDeviceInfo& reply, UtcClock clock = utc_now);
// The entry of an address whose enquiry failed: deviceType holds the error, the rest is
// NotApplicable.
ModuleInfo failed_enquiry_info(vadu::BusError error, UtcClock clock = utc_now);

// A deep copy of the map (every entry and its texts), paired with `active` in a published snapshot.
ModuleMap clone_module_map(const ModuleMap& modules);

// Merges one step outcome into the map. Never fails.
void update_module_map(const StepOutcome& outcome, ModuleMap& modules, UtcClock clock = utc_now);

// True while the module's name still has to be read (variant or option not read yet).
bool needs_module_name(const ModuleInfo& info) noexcept;

// JSON, compact, members in the order above:
//   {"active":true,"modules":{"00:07":{"deviceType":{"value":"DMA","time":"..."},"fwVer":...}}}
// A cell is "notApplicable", "none", {"value":...,"time":"..."} or
// {"error":{"type":...,"title":...,"detail":...},"time":"..."}.
nlohmann::ordered_json module_info_json(const ModuleInfo& info);
// The value of "modules": one member per known module, keyed by its address text, in map order.
nlohmann::ordered_json serialize_module_map(const ModuleMap& modules);
nlohmann::ordered_json agent_state_to_json(const AgentState& state);
std::string agent_state_json(const AgentState& state);

}  // namespace vadu_server
